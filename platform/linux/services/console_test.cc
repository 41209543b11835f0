/*
 * Checks the bytes a Console sends and the column it tracks by pointing it at a pipe instead of
 * the terminal. Written takes what has arrived so far, so each expectation sees only the output
 * since the previous read.
 */
#include "platform/linux/services/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include "test_support/pipe.h"

namespace volka::gnulinux {
namespace {

// A console writing into a pipe, whose bytes the test reads back.
class ConsoleTest : public ::testing::Test {
 protected:
  std::string Written() { return pipe.Drain(); }

  TestPipe pipe;
  int* ends = pipe.ends;
  // Declared last because members initialize in declaration order, and this one reads `ends`,
  // which in turn reads `pipe`.
  Console console{ends[1]};
};

TEST_F(ConsoleTest, RendersCp437AsUtf8AndTracksTheColumn) {
  console.Write("Sampling fr\x82quency");
  // 11 characters, the accented one and 6 more make 18 columns, though the text is 19 bytes in
  // UTF-8.
  EXPECT_EQ(console.Column(), 18);
  EXPECT_EQ(Written(), "Sampling fr\xC3\xA9quency");
  console.EndLine();
  EXPECT_EQ(console.Column(), 0);
  EXPECT_EQ(Written(), "\n");
}

TEST_F(ConsoleTest, ActsOnTheControlsOfADosConsoleOnly) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::string_view bytes;
    int column;
  } cases[] = {
      {"ab\x08", "ab\b", 1},
      {"\x08", "\b", 0},
      {"abc\r", "abc\r", 0},
      {"a\nb", "a\nb", 1},
      {"\x07", "\a", 0},
      {"\x1B[2J", "\xE2\x86\x90[2J", 4},  // no escape sequence reaches the terminal
      {"a\0b"sv, "a b", 3},
  };
  for (const auto& c : cases) {
    // A new console starts each case at column 0.
    Console fresh(ends[1]);
    fresh.Write(c.text);
    EXPECT_EQ(Written(), c.bytes) << c.text;
    EXPECT_EQ(fresh.Column(), c.column) << c.text;
  }
}

TEST_F(ConsoleTest, FinishLineEndsOnlyALineInProgress) {
  console.FinishLine();
  EXPECT_EQ(Written(), "");
  console.Write("Z&O Volkaport: Missing parameter(s)!");
  // The bell leaves the column alone, so the line still counts as in progress and FinishLine ends
  // it once.
  console.Beep();
  console.FinishLine();
  EXPECT_EQ(Written(), "Z&O Volkaport: Missing parameter(s)!\a\n");
  console.FinishLine();
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace volka::gnulinux
