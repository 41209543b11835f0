#include "platform/dos/kernel_platform.h"

#include "platform/dos/dos_calls.h"

namespace volka::dos {

// Does no busy check of its own: the timer wake tests DevicesBusy before the pass, so a new caller
// must do the same.
std::uint8_t KernelPlatform::PortIn(std::uint16_t port) { return InByte(port); }

void KernelPlatform::BeginRun() { __builtin_trap(); }
void KernelPlatform::Terminate(std::uint8_t) { __builtin_trap(); }
void KernelPlatform::Interrupt(std::uint8_t, RegisterBlock&) { __builtin_trap(); }
std::uint8_t KernelPlatform::PeekByte(std::uint16_t, std::uint16_t) { __builtin_trap(); }
void KernelPlatform::ScreenWrite(std::string_view) { __builtin_trap(); }
void KernelPlatform::ScreenEndLine() { __builtin_trap(); }
void KernelPlatform::Beep() { __builtin_trap(); }
void KernelPlatform::WaitTicks(std::uint16_t) { __builtin_trap(); }
void KernelPlatform::WriteHandle(std::uint16_t, std::string_view) { __builtin_trap(); }
std::optional<DirEntry> KernelPlatform::FindFirst(std::string_view, std::uint8_t) {
  __builtin_trap();
}
void KernelPlatform::DeleteFile(std::string_view) { __builtin_trap(); }
void KernelPlatform::RenameFile(std::string_view, std::string_view) { __builtin_trap(); }
std::uint16_t KernelPlatform::CreateTextFile(std::string_view) { __builtin_trap(); }
void KernelPlatform::CloseFile(std::uint16_t) noexcept { __builtin_trap(); }
void KernelPlatform::AdjustMemory(std::int32_t) { __builtin_trap(); }
void KernelPlatform::SetRequestIdentity(std::uint16_t, std::uint16_t) { __builtin_trap(); }
void KernelPlatform::SetTimerWake(std::uint32_t) { __builtin_trap(); }
void KernelPlatform::DisarmTimerWake() { __builtin_trap(); }
void KernelPlatform::GoResident(std::string_view, std::span<const std::byte>) { __builtin_trap(); }
void KernelPlatform::SleepUntilWake() { __builtin_trap(); }
WakeKind KernelPlatform::WakeReason() { __builtin_trap(); }
std::optional<std::uint8_t> KernelPlatform::HeldVector() { __builtin_trap(); }
void KernelPlatform::EndResident() { __builtin_trap(); }
RegisterBlock& KernelPlatform::RequestRegisters() { __builtin_trap(); }
void KernelPlatform::operator delete(void*, std::size_t) noexcept { __builtin_trap(); }

}  // namespace volka::dos

// The sample pass's method check, compiled into the kernel with it: the
// method was checked when the copy was installed.
extern "C" [[noreturn]] void volka_kernel_method_outside_table(std::int16_t) { __builtin_trap(); }
