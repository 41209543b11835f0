// The few instructions of a real-mode PC the DOS platform is built on:
// software interrupts with a register block, far bytes, port input and
// the end of the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/register_block.h"

namespace volka::dos {

static_assert(offsetof(RegisterBlock, bx) == 2 && offsetof(RegisterBlock, bp) == 12 &&
                  offsetof(RegisterBlock, ds) == 14 && offsetof(RegisterBlock, es) == 16,
              "interrupt.S reads and writes the registers at these offsets");

extern "C" {
// INT 10h, 16h, 21h, 2Fh and 67h with the nine registers of `regs`; FLAGS
// come back (interrupt.S).
std::uint16_t volka_int_10(RegisterBlock* regs);
std::uint16_t volka_int_16(RegisterBlock* regs);
std::uint16_t volka_int_21(RegisterBlock* regs);
std::uint16_t volka_int_2f(RegisterBlock* regs);
std::uint16_t volka_int_67(RegisterBlock* regs);
}

inline constexpr std::uint16_t CarryFlag = 0x0001;

// INT 21h; true when DOS set the carry flag (the error code is then in AX).
inline bool CallDos(RegisterBlock& regs) { return (volka_int_21(&regs) & CarryFlag) != 0; }

// The segment that holds the program's code, data and stack.
inline std::uint16_t ProgramSegment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// The 16-bit offset of an object of the program within its segment.
inline std::uint16_t OffsetOf(const void* object) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

// One byte of any segment, read through FS, which the compiled code never uses.
inline std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

// Bytes of any segment into the program's, in one string instruction;
// `offset + bytes` stays within the segment.
inline void ReadFarBytes(std::uint16_t segment, std::uint16_t offset, void* into,
                         std::uint16_t bytes) {
  std::uint32_t from = offset, to = OffsetOf(into), count = bytes;
  asm volatile("movw %w3, %%fs\n\trep movsb %%fs:(%%si), %%es:(%%di)"
               : "+S"(from), "+D"(to), "+c"(count)
               : "r"(segment)
               : "memory");
}

// One word of any segment, read and written the same way.
inline std::uint16_t ReadFarWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}
inline void WriteFarWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
               :
               : "r"(segment), "r"(value), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
}
inline void WriteFarByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)"
               :
               : "r"(segment), "q"(value), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
}

// One 8-bit input from an I/O port.
inline std::uint8_t InByte(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

// INT 21h 4Ch: the end of the program with `exitCode`.
[[noreturn]] inline void ExitToDos(std::uint8_t exitCode) {
  asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | exitCode)) : "memory");
  __builtin_unreachable();
}

}  // namespace volka::dos
