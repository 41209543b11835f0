// The machine as the timer wake's sample pass sees it: the kernel's own
// Program runs the core's sample pass at interrupt time, where only port
// reads are allowed. Every other operation is a fault of the program
// itself and stops the machine at once rather than touch DOS.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace volka::dos {

class KernelPlatform final : public Platform {
 public:
  void BeginRun() override;
  [[noreturn]] void Terminate(std::uint8_t exitCode) override;
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override;
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) override;
  std::uint8_t PortIn(std::uint16_t port) override;
  void ScreenWrite(std::string_view text) override;
  void ScreenEndLine() override;
  void Beep() override;
  void WaitTicks(std::uint16_t ticks) override;
  void WriteHandle(std::uint16_t handle, std::string_view bytes) override;
  std::optional<DirEntry> FindFirst(std::string_view name, std::uint8_t attributes) override;
  void DeleteFile(std::string_view name) override;
  void RenameFile(std::string_view from, std::string_view to) override;
  std::uint16_t CreateTextFile(std::string_view name) override;
  void CloseFile(std::uint16_t handle) noexcept override;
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

  // The kernel is never deleted; this keeps the heap's delete out of it.
  static void operator delete(void* object, std::size_t bytes) noexcept;
};

}  // namespace volka::dos
