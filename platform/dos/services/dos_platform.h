// The machine on DOS: the program's platform on a real PC. DOS answers the
// INT 21h functions, the BIOS shows the screen console, ports are read
// with `in` and never written.
#pragma once

#include "platform/platform.h"

namespace volka::dos {

class DosPlatform final : public Platform {
 public:
  void BeginRun() override {}
  // Reads the rest of the image from the program's file (rest_of_image.h).
  const void* BringInWholeProgram(const void* entries) override;
  [[noreturn]] void Terminate(std::uint8_t exitCode) override;

  // INT 21h 2Ch, 30h, 35h, 36h and 62h, every INT 2Fh request, and INT 67h
  // 40h and 42h when an expanded memory manager is there; any other
  // function leaves the registers as they were.
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override;
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) override;
  void PeekBytes(std::uint16_t segment, std::uint16_t offset,
                 std::span<std::uint8_t> into) override;
  [[gnu::hot]] std::uint8_t PortIn(std::uint16_t port) override;

  void ScreenWrite(std::string_view text) override;
  void ScreenEndLine() override;
  void Beep() override;
  void WaitTicks(std::uint16_t ticks) override;
  [[gnu::hot]] void WriteHandle(std::uint16_t handle, std::string_view bytes) override;

  std::optional<DirEntry> FindFirst(std::string_view name, std::uint8_t attributes) override;
  void DeleteFile(std::string_view name) override;
  void RenameFile(std::string_view from, std::string_view to) override;
  std::uint16_t CreateTextFile(std::string_view name) override;
  void CloseFile(std::uint16_t handle) noexcept override;

  // The resident service (resident_service.h, kernel_state.h).
  void AdjustMemory(std::int32_t bytes) override;
  void SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) override;
  void SetTimerWake(std::uint32_t ticks) override;
  void DisarmTimerWake() override;
  void GoResident(std::string_view swapPath, std::span<const std::byte> image) override;
  void SleepUntilWake() override;
  WakeKind WakeReason() override;
  std::optional<std::uint8_t> HeldVector() override;
  void EndResident() override;
  RegisterBlock& RequestRegisters() override;

 private:
  // What a survey never asks of the machine lies in the rest of the image
  // (volka.ld): each of these calls reaches its work through this table,
  // handed back by BringInRestOfImage's gate, never directly.
  struct RestEntries;
  static const RestEntries restEntries;
  static const RestEntries& Rest();
  std::uint16_t CreateTextFileNow(std::string_view name);
  void SleepNow();
  void EndResidentNow();

  // What a wake or a run leaves open is closed at its sleep or end.
  void CloseFilesLeftOpen();
  static constexpr std::uint16_t NoHandle = 0xFFFF;
  std::uint16_t openFiles_[4] = {NoHandle, NoHandle, NoHandle, NoHandle};
};

}  // namespace volka::dos
