// The memory DOS hands a program it starts: the PSP, with the command tail
// and the environment's segment, and the environment block. One layout for
// every machine that presents it, built once when the machine is set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/interrupts.h"

namespace volka {

namespace PspOffset {
inline constexpr std::uint16_t EnvironmentSegment = 0x2C;
inline constexpr std::uint16_t TailLength = 0x80;
inline constexpr std::uint16_t Tail = 0x81;
}  // namespace PspOffset

inline constexpr std::size_t PspSize = 0x100;
// From 81h to the PSP's end; a tail of 127 bytes has no room for its CR.
inline constexpr std::size_t MaxTailLength = 127;
// One segment, as far as the program can address it.
inline constexpr std::size_t MaxEnvironmentSize = 0x10000;

// The 256 bytes of a PSP: INT 20h at 0, `environmentSegment` at 2Ch, the
// tail's length at 80h, the tail from 81h and a CR behind it when there is
// room. Of a tail longer than 127 bytes the PSP holds the first 127; the
// machine decides whether such a start is a fault.
std::string ProgramSegmentPrefix(std::string_view tail, std::uint16_t environmentSegment);

// The expanded-memory driver a machine with EMS presents, from offset 0 of
// the segment INT 67h's vector leads to: a device driver header (no next
// driver, a character device, the name at EmsDeviceNameOffset) and right
// behind it the entry the vector points at, an IRET.
inline constexpr std::uint16_t EmsDriverEntry = 0x12;
std::string EmsDriverImage();

// The environment block, string by string: each "NAME=value" with its zero;
// Finish adds one more zero (so a block with no strings starts with a
// single zero), the count word 0001h and the program's path with its zero.
class EnvironmentBlockBuilder {
 public:
  void Add(std::string_view variable);
  std::string Finish(std::string_view programPath) &&;

 private:
  std::string block_;
};

}  // namespace volka
