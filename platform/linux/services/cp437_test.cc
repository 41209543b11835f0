/*
 * Checks the CP437 conversions in both directions and the caseless comparison. The round trip
 * covers all 256 bytes, while the other tests pin chosen glyphs, malformed or unconvertible input,
 * and names that must or must not match.
 */
#include "platform/linux/services/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace volka::gnulinux {
namespace {

TEST(Cp437Test, EveryByteRoundTripsThroughItsGlyph) {
  std::set<std::string> seen;
  for (int value = 0; value < 256; ++value) {
    // Built with a length, so that 00h makes a string of one byte and not an empty one.
    const std::string byte(1, static_cast<char>(value));
    const std::string utf8 = Cp437ToUtf8(byte);
    // 00h and 20h to 7Eh come back by the ASCII path, the others through the inverse table.
    EXPECT_EQ(Utf8ToCp437(utf8), byte) << "byte " << value;
    EXPECT_TRUE(seen.insert(utf8).second) << "byte " << value << " shares its glyph";
  }
}

TEST(Cp437Test, GlyphsOfTheScreen) {
  const struct {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x41, U'A'},
      {0x7F, U'\u2302'}, {0x82, U'\u00E9'}, {0x9E, U'\u20A7'}, {0xB3, U'\u2502'},
      {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int{c.byte};
  // E1h must come out as the sharp s, U+00DF, not as the Greek beta it resembles.
  EXPECT_EQ(Cp437ToUtf8("v1.2\xE1"), "v1.2\xC3\x9F");
}

// Where both columns are equal, the input must pass through byte for byte.
TEST(Cp437Test, Utf8ToCp437KeepsWhatItCannotConvert) {
  const struct {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"h\xC3\xA9lp", "h\x82lp"},                  // é has a glyph
      {"\xE2\x95\x90", "\xCD"},                    // so has a box-drawing line
      {"a\tb", "a\tb"},                            // ASCII controls stay themselves
      {"\xE9t\xE9", "\xE9t\xE9"},                  // Latin-1, not UTF-8
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},            // the euro sign: no glyph
      {"\xC0\xAF", "\xC0\xAF"},                    // overlong slash
      {"\xED\xA0\x80", "\xED\xA0\x80"},            // an encoded surrogate
      {"x\xC3", "x\xC3"},                          // cut-off character
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},  // beyond the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Cp437Test, NamesCompareWithoutRegardToCase) {
  EXPECT_TRUE(Cp437EqualNoCase("volka.rpt", "VOLKA.RPT"));
  EXPECT_TRUE(Cp437EqualNoCase("caf\x82", "CAF\x90"));
  EXPECT_TRUE(Cp437EqualNoCase("\x94l", "\x99L"));
  EXPECT_FALSE(Cp437EqualNoCase("cafe", "CAF\x90"));
  EXPECT_FALSE(Cp437EqualNoCase("volka", "volka2"));
  // They differ only by 20h, as a letter and its capital do, so folding by that bit alone would
  // wrongly match them.
  EXPECT_FALSE(Cp437EqualNoCase("[", "{"));  // 5Bh and 7Bh are no letters
}

}  // namespace
}  // namespace volka::gnulinux
