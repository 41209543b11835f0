#include "probe/probe_methods.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "shell/program.h"

namespace volka {
namespace {

// Method n is typed Mn: the parser, the resident copy and the help all go by
// a row's place in the table.
TEST(ProbeMethodsTest, EachKeywordIsMFollowedByItsNumber) {
  for (std::size_t method = 0; method < std::size(ProbeMethods); ++method) {
    EXPECT_EQ(ProbeMethods[method].keyword, "M" + std::to_string(method));
  }
}

// The help counts the rows, names them in order and names the default.
TEST(ProbeMethodsTest, HelpLinesSayWhatTheTableHolds) {
  std::string keywords;
  for (std::size_t method = 0; method < std::size(ProbeMethods); ++method) {
    if (method > 0) keywords += method + 1 < std::size(ProbeMethods) ? ", " : " or ";
    keywords += ProbeMethods[method].keyword;
  }
  ASSERT_EQ(std::size(ProbeMethodHelp), 3u);
  EXPECT_EQ(ProbeMethodHelp[0], "Program can *try* " + std::to_string(std::size(ProbeMethods)) +
                                    " methods to check whether I/O ports are used or not.");
  EXPECT_EQ(ProbeMethodHelp[1],
            "To specify survey method, enter " + keywords + " as the *first* parameter.");
  const std::string defaultMethod(ProbeMethods[JobRequest{}.method].keyword);
  EXPECT_TRUE(ProbeMethodHelp[2].starts_with("Default is " + defaultMethod + ". "))
      << ProbeMethodHelp[2];
}

}  // namespace
}  // namespace volka
