/*
 * Pins the layout of the fact sections to the exact blank, since the columns depend on it. Each
 * test builds its lines by hand and compares the finished text, with LongestLine checking the
 * 79-column limit over whole tables.
 */
#include "map/facts_text.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace volka::map {
namespace {

std::size_t LongestLine(const std::string& text) {
  std::istringstream lines(text);
  std::size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  return longest;
}

TEST(FactsText, TableRunsInTwoColumnsAndCutsLongOwners) {
  std::array<FactLine, 16> lines;
  for (FactLine& line : lines) line.state = "masked";
  lines[0] = {"open", "timer"};
  lines[8] = {"open", "real-time clock"};
  lines[15] = {"in use", "a driver whose name runs well past the column"};
  const std::string text = TableText("IRQs, from somewhere", lines, "open: used; masked: not");
  // The inner find skips the title's line end, so the piece compared is the title and the first
  // row.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "IRQs, from somewhere:\n"
            "   0 open    timer                          8 open    real-time clock\n");
  EXPECT_NE(text.find("\n   7 masked                                15 in use  a driver whose name runs\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n  open: used; masked: not\n")) << text;
  EXPECT_LE(LongestLine(text), 79u);
}

TEST(FactsText, LegendWrapsAt79Columns) {
  const std::array<FactLine, 2> lines{};
  const std::string legend(30, 'a');
  // Two words reach column 63 (2 + 30 + 1 + 30); a third would need 94, so it moves to a new line
  // with the same indent.
  const std::string text = TableText("T", lines, legend + ' ' + legend + ' ' + legend);
  EXPECT_TRUE(text.ends_with("  " + legend + ' ' + legend + "\n  " + legend + '\n')) << text;
  EXPECT_LE(LongestLine(text), 79u);
}

TEST(FactsText, MemoryRangesAndUnknown) {
  const std::array<MemoryLine, 2> lines{{{0xC0000, 0xC7FFF, "option ROM, 32 KB"},
                                         {0xC8000, 0xEFFFF, "empty"}}};
  EXPECT_EQ(MemoryText("Upper memory", lines, "Empty 16 KB windows: C8000h"),
            "Upper memory:\n"
            "  C0000h-C7FFFh  option ROM, 32 KB\n"
            "  C8000h-EFFFFh  empty\n"
            "  Empty 16 KB windows: C8000h\n");
  // With no ranges and no footer the title stands alone, without an empty line after it.
  EXPECT_EQ(MemoryText("Upper memory", {}, ""), "Upper memory:\n");
  EXPECT_EQ(UnknownText("IRQs", "no controller answers"), "IRQs: unknown (no controller answers)\n");
}

}  // namespace
}  // namespace volka::map
