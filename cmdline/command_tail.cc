#include "cmdline/command_tail.h"

#include <algorithm>
#include <array>
#include <span>

#include "textutil/dos_info.h"

namespace volka {

namespace {

constexpr std::uint16_t TailLength = 0x80;
constexpr std::uint16_t TailStart = 0x81;
// The PSP ends at 00FFh; a larger length byte cannot be right.
constexpr std::uint8_t LongestTail = 127;

}  // namespace

std::string CommandTail(Platform& dos) {
  const std::uint16_t psp = PspSegment(dos);
  const std::uint8_t length = std::min(dos.PeekByte(psp, TailLength), LongestTail);
  std::array<std::uint8_t, LongestTail> bytes;
  dos.PeekBytes(psp, TailStart, std::span(bytes.data(), length));
  std::string tail(bytes.begin(), bytes.begin() + length);
  tail.erase(0, tail.find_first_not_of(' '));
  return tail;
}

}  // namespace volka
