#include "cmdline/parse_number.h"

#include <limits>

namespace volka {

// One loop for both bases, each digit judged by its code alone: a number
// is parsed once, at the start, where every piece of code run costs.
bool ParseNumber(std::string_view word, std::int32_t& value) {
  const bool hex = word.starts_with('$');
  if (hex) word.remove_prefix(1);
  if (hex && word.size() > 8) return false;
  constexpr std::uint32_t largest = std::numeric_limits<std::int32_t>::max();
  std::uint32_t number = 0;
  bool tooLarge = false;
  for (char c : word) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    if (hex) {
      number = (number << 4) | digit;  // 8 digits may set the sign bit
    } else if (number > (largest - digit) / 10) {  // number * 10 + digit > largest
      tooLarge = true;
    } else if (!tooLarge) {
      number = number * 10 + digit;
    }
  }
  value = tooLarge ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(number);
  return true;
}

}  // namespace volka
