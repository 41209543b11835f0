/*
 * Builds the text from the low digit up in a scratch buffer, then writes any padding zeros and the
 * digits in reverse.
 */
#include "shell/fixed_hex.h"

namespace volka {

HexText::HexText(std::uint16_t value, int width) {
  static constexpr char digitChars[] = "0123456789ABCDEF";
  char reversed[4];
  std::size_t count = 0;
  // Tests after the first digit, so 0 still gives one.
  do {
    reversed[count++] = digitChars[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  } while (value != 0);
  std::size_t zeros = static_cast<std::size_t>(width) > count ? static_cast<std::size_t>(width) - count : 0;
  for (std::size_t i = 0; i < zeros; ++i) digits_[length_++] = '0';
  while (count > 0) digits_[length_++] = reversed[--count];
}

}  // namespace volka
