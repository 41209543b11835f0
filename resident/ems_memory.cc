#include "resident/ems_memory.h"

#include <string_view>

namespace volka {

namespace {

constexpr std::uint8_t EmsVector = 0x67;
constexpr std::uint32_t EmsPageBytes = 16384;
// The device name sits at offset 0Ah of the driver's header.
constexpr std::string_view EmsDeviceName = "EMMXXXX0";
constexpr std::uint16_t DeviceNameOffset = 0x0A;

}  // namespace

bool EmsDriverPresent(Platform& dos) {
  RegisterBlock regs;
  regs.ax = 0x3500 | EmsVector;
  dos.Interrupt(0x21, regs);
  for (std::uint16_t i = 0; i < EmsDeviceName.size(); ++i) {
    if (dos.PeekByte(regs.es, static_cast<std::uint16_t>(DeviceNameOffset + i)) !=
        static_cast<std::uint8_t>(EmsDeviceName[i]))
      return false;
  }
  return true;
}

bool EmsStatusOk(Platform& dos) {
  RegisterBlock regs;
  regs.ax = 0x4000;
  dos.Interrupt(EmsVector, regs);
  return HighByte(regs.ax) == 0;
}

std::uint32_t EmsFreeBytes(Platform& dos) {
  if (!EmsDriverPresent(dos) || !EmsStatusOk(dos)) return 0;
  RegisterBlock regs;
  regs.ax = 0x4200;
  dos.Interrupt(EmsVector, regs);
  if (HighByte(regs.ax) != 0) return 0;
  return EmsPageBytes * regs.bx;
}

}  // namespace volka
