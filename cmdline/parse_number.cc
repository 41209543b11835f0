#include "cmdline/parse_number.h"

#include <limits>

namespace volka {

namespace {

// Each digit is judged by its code alone: a number is parsed once, at the
// start, and a search of a digit string per character costs more code.
bool ParseHex(std::string_view digits, std::int32_t& value) {
  if (digits.size() > 8) return false;
  std::uint32_t pattern = 0;
  for (char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    pattern = (pattern << 4) | digit;
  }
  value = static_cast<std::int32_t>(pattern);  // 8 digits may set the sign bit
  return true;
}

bool ParseDecimal(std::string_view digits, std::int32_t& value) {
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  constexpr std::uint32_t largest = std::numeric_limits<std::int32_t>::max();
  std::uint32_t number = 0;
  for (char c : digits) {
    const auto digit = static_cast<std::uint32_t>(c - '0');
    if (number > (largest - digit) / 10) {  // number * 10 + digit > largest
      value = std::numeric_limits<std::int32_t>::min();
      return true;
    }
    number = number * 10 + digit;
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
