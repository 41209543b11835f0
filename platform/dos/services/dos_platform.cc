/*
 * Carries out the program's platform calls on a real DOS machine, mostly by handing each one to a
 * service function. Console output, handle writes, peeks, port reads and interrupts go straight to
 * their service; the other calls first fetch a table of entries through Rest(), which has the rest
 * of the image brought in, and jump through it. Created files are tracked in openFiles_, so that a
 * sleep, the end of the resident copy or the end of the run can close what was left open.
 */
#include "platform/dos/services/dos_platform.h"

#include "platform/dos/services/bios_console.h"
#include "platform/dos/services/dos_calls.h"
#include "platform/dos/services/dos_files.h"
#include "platform/dos/services/ems_manager.h"
#include "platform/dos/resident/resident_service.h"
#include "platform/dos/runtime/rest_of_image.h"
#include "platform/interrupts.h"

namespace volka::dos {

namespace {

// Tested against AH. File functions such as 3Ch are refused here, so no file can be opened through
// Interrupt without openFiles_ knowing of it.
bool DosOffers(std::uint8_t function) {
  switch (function) {
    case 0x2C:  // time of day
    case 0x30:  // version
    case 0x35:  // interrupt vector
    case 0x36:  // free disk space
    case 0x62:  // PSP segment
      return true;
    default:
      return false;
  }
}

// 40h asks for the manager's status, 42h for its page counts.
bool EmsOffers(std::uint8_t function) { return function == 0x40 || function == 0x42; }

}  // namespace

// The table of the platform's part of the rest. Its section's name is the
// one volka.ld keeps with the core's table in the loaded part, the one
// place that may refer into the rest.
struct DosPlatform::RestEntries {
  decltype(&WaitBiosTicks) waitTicks;
  decltype(&FindFirstEntry) findFirst;
  decltype(&DeleteNamedFile) deleteFile;
  decltype(&RenameNamedFile) renameFile;
  std::uint16_t (DosPlatform::*createTextFile)(std::string_view name);
  decltype(&AdjustProgramMemory) adjustMemory;
  decltype(&SetRequestWake) setRequestWake;
  decltype(&SetTimerInterval) setTimerInterval;
  decltype(&DisarmTimer) disarmTimer;
  decltype(&InstallResident) installResident;
  void (DosPlatform::*sleep)();
  decltype(&CurrentWakeReason) wakeReason;
  decltype(&VectorHeldNow) vectorHeld;
  void (DosPlatform::*endResident)();
  decltype(&RequesterRegisters) requesterRegisters;
  decltype(&LeaveResidentService) leaveResidentService;
};

// The entries are matched to RestEntries by position alone. sleep and endResident have the same
// type, so swapping those two would still compile and would call the wrong one.
[[gnu::section(".rodata.PlatformRestEntries")]] const DosPlatform::RestEntries
    DosPlatform::restEntries{
        &WaitBiosTicks,
        &FindFirstEntry,
        &DeleteNamedFile,
        &RenameNamedFile,
        &DosPlatform::CreateTextFileNow,
        &AdjustProgramMemory,
        &SetRequestWake,
        &SetTimerInterval,
        &DisarmTimer,
        &InstallResident,
        &DosPlatform::SleepNow,
        &CurrentWakeReason,
        &VectorHeldNow,
        &DosPlatform::EndResidentNow,
        &RequesterRegisters,
        &LeaveResidentService,
    };

// The table is used through the pointer the gate hands back, so no entry can be called before the
// gate has run.
const DosPlatform::RestEntries& DosPlatform::Rest() {
  return *static_cast<const RestEntries*>(BringInRestOfImage(&restEntries));
}

const void* DosPlatform::BringInWholeProgram(const void* entries) {
  return BringInRestOfImage(entries);
}

// Files are closed first, while the program is still whole; the resident service is let go next,
// and the exit to DOS comes last because it does not return. The test before Rest() keeps an
// ordinary run from bringing in the rest just to end.
void DosPlatform::Terminate(std::uint8_t exitCode) {
  CloseFilesLeftOpen();
  // In use only once SAMPLE has brought the rest in.
  if (ResidentServiceInUse()) Rest().leaveResidentService();
  ExitToDos(exitCode);
}

// Each slot is emptied after its close, so a second call closes nothing twice and the four slots
// are free for the next wake.
void DosPlatform::CloseFilesLeftOpen() {
  for (std::uint16_t& handle : openFiles_) {
    if (handle != NoHandle) CloseHandle(handle);
    handle = NoHandle;
  }
}

void DosPlatform::Interrupt(std::uint8_t vector, RegisterBlock& regs) {
  switch (vector) {
    case InterruptVector::Dos:
      if (DosOffers(HighByte(regs.ax))) volka_int_21(&regs);
      break;
    case InterruptVector::Multiplex:
      volka_int_2f(&regs);
      break;
    case InterruptVector::ExpandedMemory:
      // The function number is tested first, so the driver's name is looked up only for a request
      // that could be passed on.
      if (EmsOffers(HighByte(regs.ax)) && EmsManagerInstalled()) volka_int_67(&regs);
      break;
    default:
      break;
  }
}

std::uint8_t DosPlatform::PeekByte(std::uint16_t segment, std::uint16_t offset) {
  return ReadFarByte(segment, offset);
}

void DosPlatform::PeekBytes(std::uint16_t segment, std::uint16_t offset,
                            std::span<std::uint8_t> into) {
  // The length travels as 16 bits, so the span must be shorter than 10000h bytes.
  ReadFarBytes(segment, offset, into.data(), static_cast<std::uint16_t>(into.size()));
}

std::uint8_t DosPlatform::PortIn(std::uint16_t port) { return InByte(port); }

void DosPlatform::ScreenWrite(std::string_view text) { ScreenWriteBios(text); }
void DosPlatform::ScreenEndLine() { ScreenEndLineBios(); }
void DosPlatform::Beep() { BeepBios(); }
void DosPlatform::WaitTicks(std::uint16_t ticks) { Rest().waitTicks(ticks); }

void DosPlatform::WriteHandle(std::uint16_t handle, std::string_view bytes) {
  WriteToHandle(handle, bytes);
}

std::optional<DirEntry> DosPlatform::FindFirst(std::string_view name, std::uint8_t attributes) {
  return Rest().findFirst(name, attributes);
}
void DosPlatform::DeleteFile(std::string_view name) { Rest().deleteFile(name); }
void DosPlatform::RenameFile(std::string_view from, std::string_view to) {
  Rest().renameFile(from, to);
}
std::uint16_t DosPlatform::CreateTextFile(std::string_view name) {
  return (this->*Rest().createTextFile)(name);
}
// Creates the file before looking for a slot. With four files already open the fifth handle is
// closed again before the fault, since no slot would remember it; the file itself stays on the
// disk.
std::uint16_t DosPlatform::CreateTextFileNow(std::string_view name) {
  const std::uint16_t handle = CreateFileForWriting(name);
  for (std::uint16_t& open : openFiles_) {
    if (open == NoHandle) {
      open = handle;
      return handle;
    }
  }
  CloseHandle(handle);
  RaiseFault(Fault{FaultNumber::TooManyOpenFiles, FaultLocation::CreateFile});
}
// The slot is emptied because DOS gives a closed handle's number out again: a stale entry would
// later close some other file, and would use up one of the four slots.
void DosPlatform::CloseFile(std::uint16_t handle) noexcept {
  for (std::uint16_t& open : openFiles_) {
    if (open == handle) open = NoHandle;
  }
  CloseHandle(handle);
}

void DosPlatform::AdjustMemory(std::int32_t bytes) { Rest().adjustMemory(bytes); }
void DosPlatform::SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) {
  Rest().setRequestWake(signatureAX, signatureDX);
}
void DosPlatform::SetTimerWake(std::uint32_t ticks) { Rest().setTimerInterval(ticks); }
void DosPlatform::DisarmTimerWake() { Rest().disarmTimer(); }
void DosPlatform::GoResident(std::string_view swapPath, std::span<const std::byte> image) {
  Rest().installResident(swapPath, image);
}
void DosPlatform::SleepUntilWake() { (this->*Rest().sleep)(); }
// A handle opened during this wake must not outlive it, so the files are closed before the kernel
// takes over.
void DosPlatform::SleepNow() {
  CloseFilesLeftOpen();
  SleepInKernel();
}
WakeKind DosPlatform::WakeReason() { return Rest().wakeReason(); }
std::optional<std::uint8_t> DosPlatform::HeldVector() { return Rest().vectorHeld(); }
void DosPlatform::EndResident() { (this->*Rest().endResident)(); }
// Same order as SleepNow: once EndResidentCopy has run, the files may no longer have an owner to
// close them.
void DosPlatform::EndResidentNow() {
  CloseFilesLeftOpen();
  EndResidentCopy();
}
RegisterBlock& DosPlatform::RequestRegisters() { return Rest().requesterRegisters(); }

}  // namespace volka::dos
