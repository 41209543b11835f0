#include "map/visible_text.h"

#include <gtest/gtest.h>

namespace volka::map {
namespace {

TEST(VisibleName, ControlBytesAndBrokenUtf8AreEscapedPrintableUtf8Kept) {
  const struct {
    std::string_view name, shown;
  } cases[] = {
      {"VOLKA.RPT", "VOLKA.RPT"},
      {"r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC2\xA0", "\xC2\xA0"},                  // U+00A0, the first after the C1 controls
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last
      // Terminal controls: CSI, OSC ended by BEL, a line end, DEL, NUL.
      {"a\x1B[2Jb", "a\\x1B[2Jb"},
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {"a\tb\r\n", "a\\x09b\\x0D\\x0A"},
      {"\x7F", "\\x7F"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      // C1 controls, valid UTF-8 though they are: CSI and OSC in 8 bits.
      {"\xC2\x9BJ", "\\xC2\\x9BJ"},
      {"\xC2\x80\xC2\x9D", "\\xC2\\x80\\xC2\\x9D"},
      // Not UTF-8: a lone byte, a cut sequence, overlong forms, a
      // surrogate, above U+10FFFF, bytes no sequence starts with.
      {"caf\xE9", "caf\\xE9"},
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xE2\x82z", "\\xE2\\x82z"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xFF\xFE", "\\xFF\\xFE"},
      // An escape byte inside what looked like a sequence.
      {"\xE2\x1B[m", "\\xE2\\x1B[m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleName(c.name), c.shown) << c.shown;
  }
}

TEST(VisibleBytes, AllButPrintableAsciiIsEscaped) {
  const struct {
    std::string_view line, shown;
  } cases[] = {
      {"I/O port $0300 is probably free", "I/O port $0300 is probably free"},
      {"fr\xC3\xA9quency", "fr\\xC3\\xA9quency"},
      {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {std::string_view("\0\t", 2), "\\x00\\x09"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleBytes(c.line), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace volka::map
