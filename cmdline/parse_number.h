// Numbers typed on the command line: decimal, or hexadecimal after "$".
#pragma once

#include <cstdint>
#include <string_view>

namespace volka {

// True when `word` is a well-formed number; only then is `value` written.
// Hex digits must be capitals; more than 8 of them is malformed. A decimal
// number above 2147483647 gives -2147483648, which every range refuses.
bool ParseNumber(std::string_view word, std::int32_t& value);

// low <= x <= high.
constexpr bool InRange(std::int32_t x, std::int32_t low, std::int32_t high) {
  return low <= x && x <= high;
}

}  // namespace volka
