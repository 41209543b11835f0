// The machine readings the rig tools share: the BIOS tick count, an
// interrupt vector, a byte of any segment.
#pragma once

#include <cstdint>

namespace volka::dos_tools {

// The low word of the BIOS tick count at 0040:006Ch.
inline std::uint16_t Ticks() {
  std::uint16_t value;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:0x6C, %0\n\tpopw %%es"
               : "=r"(value)
               : "r"(std::uint16_t(0x40))
               : "memory");
  return value;
}

// INT 21h 35h: the vector as segment:offset in one number.
inline std::uint32_t Vector(std::uint8_t number) {
  std::uint16_t segment, offset;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=r"(segment), "=b"(offset)
               : "a"(std::uint16_t(0x3500 | number))
               : "memory", "cc");
  return std::uint32_t{segment} << 16 | offset;
}

// One byte at segment:offset.
inline std::uint8_t FarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t byte;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=a"(byte)
               : "r"(segment), "b"(offset)
               : "memory");
  return byte;
}

}  // namespace volka::dos_tools
