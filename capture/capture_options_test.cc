/*
 * Runs ParseCaptureArguments over tables of command lines and compares what comes back: the range
 * and reads of those it accepts, the exact words for those it refuses, and the action for help and
 * version. The parser touches no port and prints nothing, so the cases need no set-up and do not
 * depend on each other. Failure messages carry the arguments, which tells the cases of a table
 * apart.
 */
#include "capture/capture_options.h"

#include <gtest/gtest.h>

namespace volka::capture {
namespace {

using Action = ParsedArguments::Action;

// Also pins the defaults, options before or after the numbers, and the last of two --reads
// winning.
TEST(CaptureOptionsTest, RangesAndReadsInTheFormsVolkaTakes) {
  struct Case {
    std::vector<std::string> arguments;
    // Both ends belong to the range, so one port has first equal to last.
    unsigned first, last;
    int reads;
  };
  const Case cases[] = {
      {{}, 0x200, 0x3FF, 8},
      {{"$3F8", "8"}, 0x3F8, 0x3FF, 8},
      {{"$3f8", "8"}, 0x3F8, 0x3FF, 8},
      {{"0x3F8", "0X8"}, 0x3F8, 0x3FF, 8},
      {{"768", "64"}, 0x300, 0x33F, 8},
      {{"0", "1024"}, 0x000, 0x3FF, 8},
      {{"$200", "512", "--reads", "16"}, 0x200, 0x3FF, 16},
      {{"--reads=2", "$3DA", "1"}, 0x3DA, 0x3DA, 2},
      {{"--reads", "$100"}, 0x200, 0x3FF, 256},
      {{"--reads", "1", "--reads", "3"}, 0x200, 0x3FF, 3},
      {{"$300"}, 0x300, 0x30F, 8},  // 16 ports, as volka
      {{"$3F8"}, 0x3F8, 0x3FF, 8},  // 16 would pass 03FFh
      {{"$"}, 0x000, 0x00F, 8},     // volka reads a bare $ as 0
      {{"0001023", "1"}, 0x3FF, 0x3FF, 8},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = ParseCaptureArguments(c.arguments);
    const std::string what = ::testing::PrintToString(c.arguments);
    // A refusal ends the test here, with the parser's reason, since the options of a refused line
    // mean nothing. The checks after it let the loop go on.
    ASSERT_EQ(parsed.action, Action::Capture) << what << ": " << parsed.problem;
    EXPECT_EQ(parsed.options.first, c.first) << what;
    EXPECT_EQ(parsed.options.last, c.last) << what;
    EXPECT_EQ(parsed.options.reads, c.reads) << what;
  }
}

// The wording is compared whole, so a message changed in the parser must be changed here too.
TEST(CaptureOptionsTest, WhatIsRefusedAndWhy) {
  struct Case {
    std::vector<std::string> arguments;
    const char* problem;
  };
  // The limits are tried just past their edge: 1024 for FIRST, 1025 ports from 0, 2 ports from
  // 3FFh, and 0 and 257 reads. $123456789 has nine hex digits, more than 32 bits hold.
  const Case cases[] = {
      {{"1024"}, "FIRST 1024: not a port of 0..1023"},
      {{"$400", "1"}, "FIRST $400: not a port of 0..1023"},
      {{"$3FF", "2"}, "COUNT 2: the range passes 03FFh"},
      {{"0", "1025"}, "COUNT 1025: the range passes 03FFh"},
      {{"$300", "0"}, "COUNT 0: no port to read"},
      {{"0x", "1"}, "0x: not a number"},
      {{"0x3G8"}, "0x3G8: not a number"},
      {{"-1"}, "-1: not a number"},
      {{""}, ": not a number"},
      {{"$300", "eight"}, "eight: not a number"},
      {{"$123456789"}, "$123456789: not a number"},
      {{"1", "2", "3"}, "too many arguments: 3"},
      {{"--reads"}, "--reads needs a number"},
      {{"--reads", "0"}, "--reads 0: not in 1..256"},
      {{"--reads=257"}, "--reads 257: not in 1..256"},
      {{"--reads", "x"}, "--reads x: not a number"},
      {{"--read", "4"}, "unknown option --read"},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = ParseCaptureArguments(c.arguments);
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.action, Action::Usage) << what;
    EXPECT_EQ(parsed.problem, c.problem) << what;
  }
}

// The parser returns from inside its loop on these words, before it looks at the numbers.
TEST(CaptureOptionsTest, HelpAndVersionWinWhereverTheyStand) {
  EXPECT_EQ(ParseCaptureArguments({"--help"}).action, Action::Help);
  EXPECT_EQ(ParseCaptureArguments({"-h"}).action, Action::Help);
  EXPECT_EQ(ParseCaptureArguments({"--reads", "2", "-h"}).action, Action::Help);
  // Without --help these three words would be too many arguments, but that count is checked only
  // after the loop.
  EXPECT_EQ(ParseCaptureArguments({"$300", "--help", "junk", "junk"}).action, Action::Help);
  EXPECT_EQ(ParseCaptureArguments({"--version"}).action, Action::Version);
}

}  // namespace
}  // namespace volka::capture
