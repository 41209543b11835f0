#include "cmdline/command_tail.h"

#include <algorithm>
#include <array>

#include "platform/dos_layout.h"
#include "textutil/dos_info.h"

namespace volka {

namespace {

// The PSP ends at 00FFh; a larger length byte cannot be right.
constexpr std::uint8_t LongestTail = static_cast<std::uint8_t>(MaxTailLength);

}  // namespace

std::string CommandTail(Platform& dos) {
  const std::uint16_t psp = PspSegment(dos);
  // The length byte, then as many bytes as it says, in one read.
  const std::uint8_t length = std::min(dos.PeekByte(psp, PspOffset::TailLength), LongestTail);
  std::array<char, MaxTailLength> bytes;
  dos.PeekBytes(psp, PspOffset::Tail,
                std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), length));
  const char* const tail = bytes.data();
  // The leading blanks are left out as the tail is read.
  std::uint8_t start = 0;
  while (start < length && tail[start] == ' ') ++start;
  return std::string(tail + start, tail + length);
}

}  // namespace volka
