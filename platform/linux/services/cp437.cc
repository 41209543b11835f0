/*
 * Converts text between CP437 and UTF-8 through a single table, and compares CP437 names without
 * case. Outward, a byte indexes Glyph and AppendUtf8 encodes the result; inward, DecodeUtf8 reads
 * a character and ByteOfGlyph, the same table inverted, gives its byte. The directions treat
 * control codes differently: byte 0Ah goes out as the glyph U+25D9, while a line feed in UTF-8
 * text comes in as 0Ah. Case folding works on the bytes alone and needs no table.
 */
#include "platform/linux/services/cp437.h"

#include <array>
#include <map>

#include "platform/ascii_case.h"

namespace volka::gnulinux {
namespace {

// Indexed by the CP437 byte. The values must stay distinct, or a byte would not survive the way
// out and back, and below 10000h, the most AppendUtf8 can encode.
constexpr std::array<char32_t, 256> Glyph = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,    // 20
    0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,    //
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,    // 30
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,    //
    0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,    // 40
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,    //
    0x50,   0x51,   0x52,   0x53,   0x54,   0x55,   0x56,   0x57,    // 50
    0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,    //
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,    // 60
    0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,    //
    0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,    // 70
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

const std::map<char32_t, std::uint8_t>& ByteOfGlyph() {
  // Built at the first call and then shared; the language makes this initialization safe when
  // threads race to it.
  static const std::map<char32_t, std::uint8_t> table = [] {
    std::map<char32_t, std::uint8_t> inverse;
    for (int byte = 0; byte < 256; ++byte) {
      // emplace keeps the first entry for a key, so of two bytes with the same glyph the lower
      // would win.
      inverse.emplace(Glyph[static_cast<std::size_t>(byte)], static_cast<std::uint8_t>(byte));
    }
    return inverse;
  }();
  return table;
}

// Handles one to three bytes, enough for the table. U+00E9 takes the middle branch: C0h | 3 is
// C3h, and 80h | 29h is A9h.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one well-formed UTF-8 character at `text` (no overlong forms, no
// surrogates, nothing above U+10FFFF). Returns its length, 0 if malformed.
std::size_t DecodeUtf8(std::string_view text, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // Needs a nonempty `text`; Utf8ToCp437 calls only with at least one byte left.
  const std::uint8_t lead = byte(0);
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0h and C1h are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    // A lower second byte would be an overlong form of something below U+0800.
    if (lead == 0xE0) low = 0xA0;
    // A0h and above would encode the surrogates, D800h to DFFFh.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    // Below 90h the value would fit in three bytes; after F4h, above 8Fh, it would pass U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Keeps the loop from reading past the end when the text stops in mid-character.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    // Each further byte adds six bits: E2h 95h 90h goes from 2 to 95h to 2550h, which the inverse
    // table maps to CDh.
    c = (c << 6) | (next & 0x3F);
  }
  return length;
}

}  // namespace

char32_t Cp437Glyph(std::uint8_t byte) { return Glyph[byte]; }

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char ch : cp437) AppendUtf8(out, Glyph[static_cast<std::uint8_t>(ch)]);
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, as no character grows: it becomes one byte or keeps its own.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // ASCII, which most text is whole, goes over a run at a time.
    std::size_t ascii = i;
    while (ascii < utf8.size() && static_cast<std::uint8_t>(utf8[ascii]) < 0x80) ++ascii;
    // Copied without a look at the table, so a tab stays 09h.
    out.append(utf8.substr(i, ascii - i));
    i = ascii;
    if (i == utf8.size()) break;
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(utf8.substr(i), c);
    if (length == 0) {  // a byte that starts no valid character
      // Moves on by just one byte, so a valid character right behind a bad byte is still
      // recognized: in E9h 't' E9h the 't' is read as ASCII.
      out += utf8[i++];
      continue;
    }
    const auto& inverse = ByteOfGlyph();
    if (const auto found = inverse.find(c); found != inverse.end()) {
      out += static_cast<char>(found->second);
    } else {
      // Valid but without a CP437 glyph, such as the euro sign: all its bytes are copied together.
      out.append(utf8.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::uint8_t Cp437Upper(std::uint8_t byte) {
  if (byte < 0x80) return static_cast<std::uint8_t>(AsciiUpper(static_cast<char>(byte)));
  switch (byte) {
    case 0x81: return 0x9A;  // u-umlaut
    case 0x82: return 0x90;  // e-acute
    case 0x84: return 0x8E;  // a-umlaut
    case 0x86: return 0x8F;  // a-ring
    case 0x87: return 0x80;  // c-cedilla
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o-umlaut
    case 0xA4: return 0xA5;  // n-tilde
    // Covers bytes whose letter has no capital in CP437, such as 85h (a-grave), as well as
    // capitals and symbols.
    default: return byte;
  }
}

bool Cp437EqualNoCase(std::string_view a, std::string_view b) {
  // One byte is one character here, so names of different length cannot match; this also keeps
  // b[i] in range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto left = static_cast<std::uint8_t>(a[i]);
    const auto right = static_cast<std::uint8_t>(b[i]);
    // Both sides are folded, so 82h matches 90h in either order.
    if (Cp437Upper(left) != Cp437Upper(right)) return false;
  }
  return true;
}

}  // namespace volka::gnulinux
