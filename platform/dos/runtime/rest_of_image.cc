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
constexpr std::uint16_t PathCapacity = 128;  // DOS takes no longer path
constexpr std::uint16_t ReadPiece = 0x0F00;

bool restIn = false;

// INT 21h with AX, BX, CX and DX and the program's segments; AX back, or
// the fault of DOS's error at `location` when the call failed.
std::uint16_t Dos(RegisterBlock& regs, std::uint16_t ax, std::uint32_t location) {
  regs.ax = ax;
  if (CallDos(regs)) RaiseFault(Fault{LowByte(regs.ax), location});
  return regs.ax;
}

}  // namespace

[[gnu::noipa]] const void* BringInRestOfImage(const void* entries) {
  const auto bytes = static_cast<std::uint16_t>(__rest_end - __rest_start);
  if (restIn || bytes == 0) return entries;
  // The program's own path, as DOS gave it: after the environment block's
  // double NUL and its count word.
  const std::uint16_t environment =
      ReadFarWord(static_cast<std::uint16_t>(ProgramSegment() - PspParagraphs), EnvironmentWord);
  std::uint16_t at = 0;
  while (ReadFarWord(environment, at) != 0) ++at;
  char path[PathCapacity];
  ReadFarBytes(environment, static_cast<std::uint16_t>(at + 4), path, PathCapacity);
  path[PathCapacity - 1] = '\0';

  RegisterBlock regs;
  regs.ds = regs.es = ProgramSegment();
  regs.dx = OffsetOf(path);
  const std::uint16_t handle = Dos(regs, 0x3D00, FaultLocation::OpenFile);  // for reading
  const auto offset = reinterpret_cast<std::uintptr_t>(__rest_file_offset);
  regs.bx = handle;
  regs.cx = static_cast<std::uint16_t>(offset >> 16);
  regs.dx = static_cast<std::uint16_t>(offset);
  regs.ax = 0x4200;
  Fault fault{0, FaultLocation::SeekFile};
  if (CallDos(regs)) {
    fault.number = LowByte(regs.ax);
  } else {
    // A piece under 4 KB at a time: a transfer of 4 KB or more is the
    // resident copy's swap alone, which a tool watching DOS (the rig's
    // FAULTRUN.COM) tells by its size.
    fault.location = FaultLocation::ReadFile;
    for (std::uint16_t done = 0; done < bytes && fault.number == 0;) {
      const auto piece = static_cast<std::uint16_t>(bytes - done < ReadPiece ? bytes - done : ReadPiece);
      regs.ax = 0x3F00;
      regs.cx = piece;
      regs.dx = OffsetOf(__rest_start + done);
      if (CallDos(regs)) {
        fault.number = LowByte(regs.ax);
      } else if (regs.ax != piece) {
        fault.number = FaultNumber::ReadFault;
      }
      done = static_cast<std::uint16_t>(done + piece);
    }
  }
  // Closed whatever the seek and the read did: opened for reading only,
  // it has nothing to lose.
  regs.bx = handle;
  regs.ax = 0x3E00;
  CallDos(regs);
  if (fault.number != 0) RaiseFault(fault);
  restIn = true;
  return entries;
}

}  // namespace volka::dos
