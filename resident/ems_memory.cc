/*
 * Finds the expanded memory driver by its name, asks it for its status and turns its free page
 * count into bytes, treating any failure as no memory.
 */
#include "resident/ems_memory.h"

namespace volka {

bool EmsDriverPresent(Platform& dos) {
  RegisterBlock regs;
  regs.ax = 0x3500 | InterruptVector::ExpandedMemory;
  dos.Interrupt(InterruptVector::Dos, regs);
  // Only the segment of the returned vector matters, as the name sits at a fixed offset in it; the
  // first differing byte settles the answer.
  for (std::uint16_t i = 0; i < EmsDeviceName.size(); ++i) {
    if (dos.PeekByte(regs.es, static_cast<std::uint16_t>(EmsDeviceNameOffset + i)) !=
        static_cast<std::uint8_t>(EmsDeviceName[i]))
      return false;
  }
  return true;
}

bool EmsStatusOk(Platform& dos) {
  RegisterBlock regs;
  regs.ax = 0x4000;
  dos.Interrupt(InterruptVector::ExpandedMemory, regs);
  return HighByte(regs.ax) == 0;
}

std::uint32_t EmsFreeBytes(Platform& dos) {
  if (!EmsDriverPresent(dos) || !EmsStatusOk(dos)) return 0;
  RegisterBlock regs;
  regs.ax = 0x4200;
  dos.Interrupt(InterruptVector::ExpandedMemory, regs);
  // BX counts pages only if AH is zero, so the status is tested before the multiplication.
  if (HighByte(regs.ax) != 0) return 0;
  return EmsPageBytes * regs.bx;
}

}  // namespace volka
