/*
 * Turns the process's arguments, environment and executable path into byte images placed at fixed
 * segments, which Peek then reads like real-mode memory. The constructor builds each image once,
 * converting text to CP437 before measuring it, so limits apply to the converted bytes. An image
 * that does not fit is replaced by an empty one and leaves a start fault, to be read through
 * StartFault, since the constructor itself does not throw it.
 */
#include "platform/linux/services/dos_memory.h"

#include <algorithm>
#include <utility>

#include "platform/dos_layout.h"
#include "platform/linux/services/cp437.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset = 0) {
  return static_cast<std::uint32_t>(segment) * 16 + offset;
}

// A Linux habit spelled the DOS way, so the program keeps its own syntax:
// a C hexadecimal number (the whole argument) takes the `$` a shell would
// eat unquoted. (`--help` never gets here: the host answers it.)
std::string AsDosArgument(const std::string& argument) {
  // The size test keeps a bare "0x" as typed, because the digit search from index 2 would find
  // nothing wrong with it.
  if (argument.size() > 2 && argument[0] == '0' && (argument[1] == 'x' || argument[1] == 'X') &&
      argument.find_first_not_of("0123456789ABCDEFabcdef", 2) == std::string::npos) {
    return '$' + argument.substr(2);
  }
  return argument;
}

}  // namespace

std::string CommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const auto& argument : arguments) {
    // Blanks inside an argument are not quoted, and an empty argument still adds its blank.
    tail += ' ';
    tail += AsDosArgument(argument);
  }
  return Utf8ToCp437(tail);
}

std::string EnvironmentBlock(const std::vector<std::string>& environment,
                             std::string_view executablePath) {
  EnvironmentBlockBuilder block;
  for (const auto& entry : environment) block.Add(Utf8ToCp437(entry));
  std::string path = Utf8ToCp437(executablePath);
  std::replace(path.begin(), path.end(), '/', '\\');
  return std::move(block).Finish(path);
}

DosMemory::DosMemory(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, std::string_view executablePath,
                     bool emsDriver)
    : hasEmsDriver_(emsDriver) {
  const std::string tail = CommandTail(arguments);
  if (tail.size() > MaxTailLength) {
    startFault_ = Fault{FaultNumber::InvalidParameter, static_cast<std::uint32_t>(tail.size())};
  }
  psp_ = ProgramSegmentPrefix(startFault_ ? std::string_view() : tail, EnvironmentSegment);

  environment_ = EnvironmentBlock(environment, executablePath);
  if (environment_.size() > MaxEnvironmentSize) {
    // A fault from the tail is kept, so the first one found is the one reported.
    if (!startFault_) {
      startFault_ =
          Fault{FaultNumber::BadEnvironment, static_cast<std::uint32_t>(environment_.size())};
    }
    environment_.clear();
  }

  if (hasEmsDriver_) emsHeader_ = EmsDriverImage();
}

std::uint8_t DosMemory::Peek(std::uint16_t segment, std::uint16_t offset) const {
  const std::uint32_t address = Linear(segment, offset);
  for (const auto& [start, bytes] :
       {std::pair{Linear(PspSegment), &psp_}, std::pair{Linear(EnvironmentSegment), &environment_},
        std::pair{Linear(EmsDriverSegment), &emsHeader_}}) {
    // The first comparison must come first: the unsigned subtraction would wrap for an address
    // below the start. An empty image matches no address.
    if (address >= start && address - start < bytes->size()) {
      return static_cast<std::uint8_t>((*bytes)[address - start]);
    }
  }
  return 0;
}

}  // namespace volka::gnulinux
