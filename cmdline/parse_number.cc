#include "cmdline/parse_number.h"

#include <limits>

namespace volka {

namespace {

bool ParseHex(std::string_view digits, std::int32_t& value) {
  constexpr std::string_view hexDigits = "0123456789ABCDEF";
  if (digits.find_first_not_of(hexDigits) != std::string_view::npos) return false;
  if (digits.size() > 8) return false;
  std::uint32_t pattern = 0;
  for (char c : digits) pattern = (pattern << 4) | static_cast<std::uint32_t>(hexDigits.find(c));
  value = static_cast<std::int32_t>(pattern);  // 8 digits may set the sign bit
  return true;
}

bool ParseDecimal(std::string_view digits, std::int32_t& value) {
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
  std::int64_t number = 0;
  for (char c : digits) {
    number = number * 10 + (c - '0');
    if (number > largest) {
      value = std::numeric_limits<std::int32_t>::min();
      return true;
    }
  }
  value = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace

bool ParseNumber(std::string_view word, std::int32_t& value) {
  if (word.starts_with('$')) return ParseHex(word.substr(1), value);
  return ParseDecimal(word, value);
}

}  // namespace volka
