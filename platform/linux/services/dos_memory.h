// The conventional memory the program may look at: its PSP (command tail,
// environment segment), its environment block and the EMS driver's header.
// Everything else reads as zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"

namespace volka::gnulinux {

// The arguments as DOS keeps them: joined by single blanks behind one
// leading blank, in CP437; no arguments give the empty tail. An argument
// 0x or 0X followed by hexadecimal digits arrives as `$` and those digits.
std::string CommandTail(const std::vector<std::string>& arguments);

// "NAME=value" strings each with its zero, one more zero (so a block with
// no strings starts with a single zero), the count word 0001h, then the
// executable's path with backslashes for slashes and its zero. All in CP437.
std::string EnvironmentBlock(const std::vector<std::string>& environment,
                             std::string_view executablePath);

class DosMemory {
 public:
  static constexpr std::uint16_t EmsDriverSegment = 0x0200;
  static constexpr std::uint16_t EnvironmentSegment = 0x0300;  // room for 64 KiB
  static constexpr std::uint16_t PspSegment = 0x1400;

  DosMemory(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            std::string_view executablePath, bool emsDriver);

  // A start the PSP cannot describe: a command tail longer than 127 bytes
  // (87) or an environment block above 64 KiB (10). The location is the
  // size that did not fit. Nothing is cut short silently.
  const std::optional<Fault>& StartFault() const { return startFault_; }

  bool HasEmsDriver() const { return hasEmsDriver_; }
  std::uint8_t Peek(std::uint16_t segment, std::uint16_t offset) const;

 private:
  std::string psp_;
  std::string environment_;
  std::string emsHeader_;
  bool hasEmsDriver_;
  std::optional<Fault> startFault_;
};

}  // namespace volka::gnulinux
