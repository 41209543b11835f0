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
  // The length byte and the longest tail, read together.
  std::array<std::uint8_t, 1 + MaxTailLength> bytes;
  dos.PeekBytes(psp, PspOffset::TailLength, bytes);
  const char* const tail = reinterpret_cast<const char*>(bytes.data()) + 1;
  const std::uint8_t length = std::min(bytes[0], LongestTail);
  // The leading blanks are left out as the tail is read.
  std::uint8_t start = 0;
  while (start < length && tail[start] == ' ') ++start;
  return std::string(tail + start, tail + length);
}

}  // namespace volka
