/*
 * Compares DecimalText with std::to_string around zero, where the digit count changes, and at both
 * ends of int, whose minimum has no positive counterpart.
 */
#include "textutil/decimal_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace volka {
namespace {

TEST(DecimalTextTest, WritesWhatToStringWrites) {
  const int numbers[] = {0,  1,   9,   10,  18,   1820,  -1, -10, 32767, -32768,
                         std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
  for (int number : numbers) EXPECT_EQ(DecimalText(number), std::to_string(number)) << number;
}

}  // namespace
}  // namespace volka
