#include "platform/dos/runtime/rest_of_image.h"

#include <cstdint>

#include "platform/dos/services/dos_calls.h"
#include "platform/fault.h"

extern "C" {
// From volka.ld: the rest's addresses, and where its bytes lie in the file.
extern char __rest_start[];
extern char __rest_end[];
extern char __rest_file_offset[];
}

namespace volka::dos {

namespace {

constexpr std::uint16_t PspParagraphs = 0x10;
constexpr std::uint16_t EnvironmentWord = 0x2C;
constexpr std::size_t PathCapacity = 128;  // DOS takes no longer path

bool restIn = false;

RegisterBlock Request(std::uint16_t ax, std::uint16_t bx = 0) {
  RegisterBlock regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.ds = regs.es = ProgramSegment();
  return regs;
}

[[noreturn]] void Fail(std::uint8_t number, std::uint32_t location) {
  RaiseFault(Fault{number, location});
}

// The program's own path, as DOS gave it: after the environment block's
// double NUL and its count word.
void OwnPath(char (&path)[PathCapacity]) {
  const std::uint16_t psp = static_cast<std::uint16_t>(ProgramSegment() - PspParagraphs);
  const std::uint16_t environment = ReadFarWord(psp, EnvironmentWord);
  std::uint16_t at = 0;
  while (ReadFarWord(environment, at) != 0) ++at;
  at = static_cast<std::uint16_t>(at + 4);
  for (std::size_t i = 0;; ++i, ++at) {
    if (i == PathCapacity) Fail(FaultNumber::PathNotFound, FaultLocation::OpenFile);
    path[i] = static_cast<char>(ReadFarByte(environment, at));
    if (path[i] == '\0') return;
  }
}

}  // namespace

const void* BringInRestOfImage(const void* entries) {
  const auto bytes = static_cast<std::uint16_t>(__rest_end - __rest_start);
  if (restIn || bytes == 0) return entries;
  char path[PathCapacity];
  OwnPath(path);
  RegisterBlock regs = Request(0x3D00);  // open for reading
  regs.dx = OffsetOf(path);
  if (CallDos(regs)) Fail(LowByte(regs.ax), FaultLocation::OpenFile);
  const std::uint16_t handle = regs.ax;
  const auto offset = reinterpret_cast<std::uintptr_t>(__rest_file_offset);
  regs = Request(0x4200, handle);
  regs.cx = static_cast<std::uint16_t>(offset >> 16);
  regs.dx = static_cast<std::uint16_t>(offset);
  std::uint8_t number = 0;
  std::uint32_t location = FaultLocation::SeekFile;
  if (CallDos(regs)) {
    number = LowByte(regs.ax);
  } else {
    regs = Request(0x3F00, handle);
    regs.cx = bytes;
    regs.dx = OffsetOf(__rest_start);
    location = FaultLocation::ReadFile;
    if (CallDos(regs)) {
      number = LowByte(regs.ax);
    } else if (regs.ax != bytes) {
      number = FaultNumber::ReadFault;
    }
  }
  regs = Request(0x3E00, handle);
  CallDos(regs);  // opened for reading only: nothing to lose
  if (number != 0) Fail(number, location);
  restIn = true;
  return entries;
}

}  // namespace volka::dos
