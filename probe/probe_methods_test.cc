#include "probe/probe_methods.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace volka {
namespace {

// Method n is typed Mn: the parser, the resident copy and the help all go by
// a row's place in the table.
TEST(ProbeMethodsTest, EachKeywordIsMFollowedByItsNumber) {
  for (std::size_t method = 0; method < std::size(ProbeMethods); ++method) {
    EXPECT_EQ(ProbeMethods[method].keyword, "M" + std::to_string(method));
  }
}

}  // namespace
}  // namespace volka
