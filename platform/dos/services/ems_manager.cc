/*
 * Asks DOS (35h) for the INT 67h vector, then compares the driver name byte by byte in that
 * segment; the vector's offset in BX goes unused, and one mismatch means no manager.
 */
#include "platform/dos/services/ems_manager.h"

#include "platform/dos/services/dos_calls.h"
#include "platform/dos_layout.h"
#include "platform/interrupts.h"

namespace volka::dos {

bool EmsManagerInstalled() {
  RegisterBlock regs;
  regs.ax = 0x3500 | InterruptVector::ExpandedMemory;
  regs.ds = regs.es = ProgramSegment();
  CallDos(regs);
  for (std::uint16_t i = 0; i < EmsDeviceName.size(); ++i) {
    if (ReadFarByte(regs.es, static_cast<std::uint16_t>(EmsDeviceNameOffset + i)) !=
        static_cast<std::uint8_t>(EmsDeviceName[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace volka::dos
