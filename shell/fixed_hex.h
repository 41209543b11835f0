// Fixed-width upper-case hexadecimal text, without allocation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace volka {

class HexText {
 public:
  // The most digits a text holds (a width taken modulo 16 is at most 15).
  static constexpr std::size_t Capacity = 16;

  // Inline, as a survey line makes three: with the width known, the
  // digits unroll.
  HexText(std::uint16_t value, int width) {
    // A 16-bit value has four digits at most; more than the width only
    // when it needs them.
    std::size_t length = width > 0 ? static_cast<std::size_t>(width) : 1;
    while (length < 4 && (value >> (4 * length)) != 0) ++length;
    unsigned rest = value;
    for (std::size_t i = length; i-- > 0; rest >>= 4U) digits_[i] = "0123456789ABCDEF"[rest & 0xFU];
    length_ = length;
  }
  std::string_view View() const { return {digits_.data(), length_}; }
  operator std::string_view() const { return View(); }

 private:
  std::array<char, Capacity> digits_{};
  std::size_t length_ = 0;
};

// `value` as exactly `width` hex digits (width is taken modulo 16); a
// negative value is its 16-bit two's complement. A width smaller than the
// number of digits gives all the digits.
inline HexText FixedHex(std::int16_t value, std::int16_t width) {
  return HexText(static_cast<std::uint16_t>(value), width % 16);
}

}  // namespace volka
