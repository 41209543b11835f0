#include "platform/dos/services/dos_platform.h"

#include "platform/dos/services/bios_console.h"
#include "platform/dos/services/dos_calls.h"
#include "platform/dos/services/dos_files.h"
#include "platform/dos/services/ems_manager.h"
#include "platform/dos/resident/resident_service.h"
#include "platform/interrupts.h"

namespace volka::dos {

namespace {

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

bool EmsOffers(std::uint8_t function) { return function == 0x40 || function == 0x42; }

}  // namespace

void DosPlatform::Terminate(std::uint8_t exitCode) {
  CloseFilesLeftOpen();
  LeaveResidentService();
  ExitToDos(exitCode);
}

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
  ReadFarBytes(segment, offset, into.data(), static_cast<std::uint16_t>(into.size()));
}

std::uint8_t DosPlatform::PortIn(std::uint16_t port) { return InByte(port); }

void DosPlatform::ScreenWrite(std::string_view text) { ScreenWriteBios(text); }
void DosPlatform::ScreenEndLine() { ScreenEndLineBios(); }
void DosPlatform::Beep() { BeepBios(); }
void DosPlatform::WaitTicks(std::uint16_t ticks) { WaitBiosTicks(ticks); }

void DosPlatform::WriteHandle(std::uint16_t handle, std::string_view bytes) {
  WriteToHandle(handle, bytes);
}

std::optional<DirEntry> DosPlatform::FindFirst(std::string_view name, std::uint8_t attributes) {
  return FindFirstEntry(name, attributes);
}
void DosPlatform::DeleteFile(std::string_view name) { DeleteNamedFile(name); }
void DosPlatform::RenameFile(std::string_view from, std::string_view to) {
  RenameNamedFile(from, to);
}
std::uint16_t DosPlatform::CreateTextFile(std::string_view name) {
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
void DosPlatform::CloseFile(std::uint16_t handle) noexcept {
  for (std::uint16_t& open : openFiles_) {
    if (open == handle) open = NoHandle;
  }
  CloseHandle(handle);
}

void DosPlatform::AdjustMemory(std::int32_t bytes) { AdjustProgramMemory(bytes); }
void DosPlatform::SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) {
  SetRequestWake(signatureAX, signatureDX);
}
void DosPlatform::SetTimerWake(std::uint32_t ticks) { SetTimerInterval(ticks); }
void DosPlatform::DisarmTimerWake() { DisarmTimer(); }
void DosPlatform::GoResident(std::string_view swapPath, std::span<const std::byte> image) {
  InstallResident(swapPath, image);
}
void DosPlatform::SleepUntilWake() {
  CloseFilesLeftOpen();
  SleepInKernel();
}
WakeKind DosPlatform::WakeReason() { return CurrentWakeReason(); }
std::optional<std::uint8_t> DosPlatform::HeldVector() { return VectorHeldNow(); }
void DosPlatform::EndResident() {
  CloseFilesLeftOpen();
  EndResidentCopy();
}
RegisterBlock& DosPlatform::RequestRegisters() { return RequesterRegisters(); }

}  // namespace volka::dos
