// The nine 16-bit registers through which the program raises software
// interrupts and reads their results.
#pragma once

#include <cstdint>

namespace volka {

struct RegisterBlock {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;

  bool operator==(const RegisterBlock&) const = default;
};

constexpr std::uint8_t LowByte(std::uint16_t reg) { return static_cast<std::uint8_t>(reg & 0xFF); }
constexpr std::uint8_t HighByte(std::uint16_t reg) { return static_cast<std::uint8_t>(reg >> 8); }
constexpr std::uint16_t MakeWord(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>((high << 8) | low);
}

}  // namespace volka
