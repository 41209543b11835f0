#include "textutil/fold_upper.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace volka {
namespace {

// Every byte value once, in order.
std::string AllBytes() {
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<char>(b);
  return bytes;
}

// What each byte should become: a..z to capitals, the accented letters of
// code page 437 to their plain capitals, everything else unchanged.
std::string ExpectedFolding() {
  const std::pair<unsigned char, char> accented[] = {
      {0x80, 'C'} /* Ç */, {0x81, 'U'} /* ü */, {0x82, 'E'} /* é */, {0x83, 'A'} /* â */,
      {0x84, 'A'} /* ä */, {0x85, 'A'} /* à */, {0x86, 'A'} /* å */, {0x87, 'C'} /* ç */,
      {0x88, 'E'} /* ê */, {0x89, 'E'} /* ë */, {0x8A, 'E'} /* è */, {0x8B, 'I'} /* ï */,
      {0x8C, 'I'} /* î */, {0x8D, 'I'} /* ì */, {0x8E, 'A'} /* Ä */, {0x8F, 'A'} /* Å */,
      {0x90, 'E'} /* É */, {0x93, 'O'} /* ô */, {0x94, 'O'} /* ö */, {0x95, 'O'} /* ò */,
      {0x96, 'U'} /* û */, {0x97, 'U'} /* ù */, {0x98, 'Y'} /* ÿ */, {0x99, 'O'} /* Ö */,
      {0x9A, 'U'} /* Ü */, {0xA0, 'A'} /* á */, {0xA1, 'I'} /* í */, {0xA2, 'O'} /* ó */,
      {0xA3, 'U'} /* ú */, {0xA4, 'N'} /* ñ */, {0xA5, 'N'} /* Ñ */,
  };
  std::string expected = AllBytes();
  for (char c = 'a'; c <= 'z'; ++c) {
    expected[static_cast<unsigned char>(c)] = static_cast<char>(c - 'a' + 'A');
  }
  for (const auto& [byte, plain] : accented) expected[byte] = plain;
  return expected;
}

TEST(FoldUpperTest, EveryByteFoldsAsExpected) {
  const std::string expected = ExpectedFolding();
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(FoldUpper(one), std::string(1, expected[static_cast<std::size_t>(b)]))
        << "byte " << std::hex << b;
  }
  EXPECT_EQ(FoldUpper(AllBytes()), expected);
}

TEST(FoldUpperTest, FoldingTwiceChangesNothing) {
  const std::string once = FoldUpper(AllBytes());
  EXPECT_EQ(FoldUpper(once), once);
}

TEST(FoldUpperTest, Texts) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"h\x82lp", "HELP"},
      {"$3f\x82", "$3FE"},
      {"a\tb\r\n c", "A\tB\r\n C"},               // controls and blanks pass through
      {"\x91\x92\xE1\xE6", "\x91\x92\xE1\xE6"},  // æ Æ ß µ have no plain capital
      {std::string("x\0y", 3), std::string("X\0Y", 3)},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(FoldUpper(text), folded) << text;
}

}  // namespace
}  // namespace volka
