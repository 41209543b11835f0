// The resident service as the image sees it. During the installing run
// the kernel is this run's own memory, and installing is writing to it;
// once resident, the image runs only inside a request wake, in the
// requester's memory block, and talks to the kernel only through its wake
// block and a far jump at each sleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace volka::dos {

void AdjustProgramMemory(std::int32_t bytes);
void SetRequestWake(std::uint16_t signatureAX, std::uint16_t signatureDX);
void SetTimerInterval(std::uint32_t ticks);
void DisarmTimer();
// While resident: the first of the kernel's vectors that a program loaded
// since holds.
std::optional<std::uint8_t> VectorHeldNow();
void InstallResident(std::string_view swapPath, std::span<const std::byte> image);
// Files of the wake are closed by the caller first.
void SleepInKernel();
WakeKind CurrentWakeReason();
RegisterBlock& RequesterRegisters();
void EndResidentCopy();
// Called by Terminate: while resident, the copy ends through the kernel;
// while installing, the installation is undone first. Returns only when
// the program may end as any program does.
void LeaveResidentService();
// False in a foreground run that never installed: LeaveResidentService
// has nothing to do then (a survey's Terminate calls it only when true).
bool ResidentServiceInUse();

}  // namespace volka::dos
