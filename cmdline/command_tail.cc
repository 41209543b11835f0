#include "cmdline/command_tail.h"

#include <algorithm>

#include "platform/dos_layout.h"
#include "textutil/dos_info.h"

namespace volka {

namespace {

// The PSP ends at 00FFh; a larger length byte cannot be right.
constexpr std::uint8_t LongestTail = static_cast<std::uint8_t>(MaxTailLength);

}  // namespace

std::string CommandTail(Platform& dos) {
  const std::uint16_t psp = PspSegment(dos);
  const std::uint8_t length = std::min(dos.PeekByte(psp, PspOffset::TailLength), LongestTail);
  const auto byteAt = [&](std::uint16_t i) {
    return static_cast<char>(dos.PeekByte(psp, static_cast<std::uint16_t>(PspOffset::Tail + i)));
  };
  // The leading blanks are left out as the tail is read.
  std::uint16_t i = 0;
  while (i < length && byteAt(i) == ' ') ++i;
  std::string tail;
  for (; i < length; ++i) tail += byteAt(i);
  return tail;
}

}  // namespace volka
