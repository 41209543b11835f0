/*
 * Checks which words ParseNumber accepts, what value they give, and that InRange includes both its
 * ends. The tables separate malformed words from numbers that are merely too large: the latter are
 * accepted and read as the smallest 32-bit value, leaving the refusal to the range check.
 */
#include "cmdline/parse_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace volka {
namespace {

constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();

// Eight hex digits fill all 32 bits, so $80000000 and above come out negative. Leading zeros count
// towards the limit of eight for hex but are harmless in decimal.
TEST(ParseNumberTest, WellFormedAndMalformedWords) {
  const struct {
    std::string word;
    std::optional<std::int32_t> value;  // nullopt: malformed
  } cases[] = {
      {"", 0},
      {"$", 0},
      {"0", 0},
      {"0010", 10},
      {"$0010", 16},
      {"$3FF", 1023},
      {"1023", 1023},
      {"$00000010", 16},
      {"$000000010", std::nullopt},  // nine digits, however small
      {"$100000000", std::nullopt},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", Min32},
      {"$FFFFFFFF", -1},
      {"$FFFFFFF", 0x0FFFFFFF},
      {"2147483647", 2147483647},
      {"2147483648", Min32},
      {"99999999999999999999", Min32},
      {"00000000000000000000000000000042", 42},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"5.0", std::nullopt},
      {"1E3", std::nullopt},
      {"$-1", std::nullopt},
      {"$$1", std::nullopt},
      {"&H10", std::nullopt},
      {"0x10", std::nullopt},
      {"$ff", std::nullopt},  // hex digits arrive as capitals
      {"$FF", 255},
      {"$G", std::nullopt},
      {"\"300\"", std::nullopt},
      {"3 0", std::nullopt},
      {"12$", std::nullopt},
  };
  for (const auto& c : cases) {
    // No row yields 12345, so finding it afterwards shows that a malformed word wrote nothing.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseNumber(c.word, value), c.value.has_value()) << c.word;
    EXPECT_EQ(value, c.value.value_or(12345)) << c.word << ": malformed leaves the value alone";
  }
}

// The row with Min32 and 1..1820 is the test an oversized tick count meets.
TEST(InRangeTest, BothEndsIncluded) {
  const struct {
    std::int32_t x, low, high;
    bool inside;
  } cases[] = {
      {0, 0, 1023, true},      {1023, 0, 1023, true}, {-1, 0, 1023, false},
      {1024, 0, 1023, false},  {Min32, 1, 1820, false}, {1820, 1, 1820, true},
      {-1, -1, -1, true},      {Min32, Min32, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(InRange(c.x, c.low, c.high), c.inside) << c.x;
}

}  // namespace
}  // namespace volka
