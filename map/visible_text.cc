#include "map/visible_text.h"

#include "map/number_text.h"

namespace volka::map {

namespace {

void AppendEscaped(std::string& text, unsigned char byte) {
  text += "\\x";
  AppendHex(text, byte, 2);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence of a printable character at the
// start of `text`, or 0. Overlong forms, surrogates and code points above
// U+10FFFF are not valid.
std::size_t PrintableUtf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F are C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

std::string VisibleName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    const std::size_t length = PrintableUtf8Length(name);
    if (length == 0) {
      AppendEscaped(shown, static_cast<unsigned char>(name.front()));
      name.remove_prefix(1);
    } else {
      shown += name.substr(0, length);
      name.remove_prefix(length);
    }
  }
  return shown;
}

std::string VisibleBytes(std::string_view line) {
  std::string shown;
  shown.reserve(line.size());
  for (const char c : line) {
    if (c >= ' ' && c <= '~') {
      shown += c;
    } else {
      AppendEscaped(shown, static_cast<unsigned char>(c));
    }
  }
  return shown;
}

}  // namespace volka::map
