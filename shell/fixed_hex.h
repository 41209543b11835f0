// Fixed-width upper-case hexadecimal text, without allocation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace volka {

class HexText {
 public:
  HexText(std::uint16_t value, int width);
  std::string_view View() const { return {digits_.data(), length_}; }
  operator std::string_view() const { return View(); }

 private:
  std::array<char, 16> digits_{};
  std::size_t length_ = 0;
};

// `value` as exactly `width` hex digits (width is taken modulo 16); a
// negative value is its 16-bit two's complement. A width smaller than the
// number of digits gives all the digits.
inline HexText FixedHex(std::int16_t value, std::int16_t width) {
  return HexText(static_cast<std::uint16_t>(value), width % 16);
}

}  // namespace volka
