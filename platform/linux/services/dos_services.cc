/*
 * Answers DOS interrupt calls by rewriting the caller's register block in place: the high byte of
 * AX picks the case. Int21 hands clock and disk queries to helpers and fills in the rest itself.
 * The personality and the memory are held by reference, so both must outlive the object.
 */
#include "platform/linux/services/dos_services.h"

#include <ctime>

#include "platform/dos_layout.h"
#include "platform/linux/services/disk_free.h"
#include "platform/linux/services/dos_paths.h"
#include "platform/interrupts.h"

namespace volka::gnulinux {
namespace {

void TimeOfDay(RegisterBlock& regs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  regs.cx =
      MakeWord(static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min));
  // A leap second (tm_sec 60) shows as 59, which DOS can hold.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // One hundredth is 10,000,000 ns, so even 999,999,999 ns gives 99.
  regs.dx = MakeWord(static_cast<std::uint8_t>(second),
                     static_cast<std::uint8_t>(now.tv_nsec / 10'000'000));
}

}  // namespace

void DosServices::Int21(RegisterBlock& regs) const {
  switch (HighByte(regs.ax)) {
    case 0x2C:
      TimeOfDay(regs);
      break;
    case 0x30:
      // The high byte comes first: version 3.10 becomes 0A03h, with 10 in AH and 3 in AL.
      regs.ax = MakeWord(dos_.dosMinor, dos_.dosMajor);
      break;
    case 0x35:
      if (LowByte(regs.ax) == InterruptVector::ExpandedMemory && memory_.HasEmsDriver()) {
        regs.es = DosMemory::EmsDriverSegment;
        regs.bx = EmsDriverEntry;
      } else {
        regs.es = 0;
        regs.bx = 0;
      }
      break;
    case 0x36:
      FreeDiskSpace(regs);
      break;
    case 0x62:
      regs.bx = DosMemory::PspSegment;
      break;
    default:
      break;
  }
}

void DosServices::FreeDiskSpace(RegisterBlock& regs) const {
  const std::uint8_t drive = LowByte(regs.dx);
  const char letter = drive == 0 ? DosPaths::DefaultDrive : static_cast<char>('A' + drive - 1);
  std::optional<DiskFreeFields> fields;
  // Number 3 gives 'A' + 3 - 1 = 'C'; 27 would give '[', so numbers past Z never reach the lookup.
  if (drive <= 26) {
    if (const auto found = dos_.drives.find(letter); found != dos_.drives.end()) {
      fields = DiskFreeOf(found->second);
    }
  }
  // Empty for a number over 26, an unmapped drive or a path whose space cannot be read. BX, CX and
  // DX then keep the caller's values.
  if (!fields) {
    regs.ax = 0xFFFF;
    return;
  }
  regs.ax = fields->sectorsPerCluster;
  regs.bx = fields->freeClusters;
  regs.cx = fields->bytesPerSector;
  regs.dx = fields->totalClusters;
}

void DosServices::Int67(RegisterBlock& regs) const {
  if (!memory_.HasEmsDriver()) return;  // the vector leads to no driver
  switch (HighByte(regs.ax)) {
    case 0x40:
      // Only AH is cleared; AL goes back as it came.
      regs.ax = MakeWord(0, LowByte(regs.ax));
      break;
    case 0x42:
      regs.ax = MakeWord(0, LowByte(regs.ax));
      regs.bx = dos_.emsFreePages;
      regs.dx = dos_.emsFreePages;  // nothing is allocated: all pages are free
      break;
    default:
      break;
  }
}

}  // namespace volka::gnulinux
