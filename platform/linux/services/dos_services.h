// The INT 21h and INT 67h functions the host answers. A function it does
// not know leaves the registers as they were.
//
//   INT 21h 2Ch  time of day from the local clock: CH hour, CL minute,
//                DH second, DL hundredths
//           30h  DOS version: AL major, AH minor
//           35h  interrupt vector AL in ES:BX; only 67h leads somewhere,
//                to the EMS driver when there is one, else 0000:0000
//           36h  free space of drive DL (0 = default C:, 1 = A:, ...): AX
//                sectors per cluster, BX free clusters, CX bytes per
//                sector, DX total clusters; AX = FFFFh for an invalid drive
//           62h  PSP segment in BX
//   INT 67h 40h  status: AH = 0
//           42h  pages: AH = 0, BX free pages, DX total pages
//                (INT 67h answers only when an EMS driver is present.)
#pragma once

#include "platform/linux/services/dos_memory.h"
#include "platform/linux/machine/machine.h"
#include "platform/register_block.h"

namespace volka::gnulinux {

class DosServices {
 public:
  DosServices(const DosPersonality& dos, const DosMemory& memory) : dos_(dos), memory_(memory) {}

  void Int21(RegisterBlock& regs) const;
  void Int67(RegisterBlock& regs) const;

 private:
  void FreeDiskSpace(RegisterBlock& regs) const;

  const DosPersonality& dos_;
  const DosMemory& memory_;
};

}  // namespace volka::gnulinux
