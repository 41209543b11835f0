// The checks of the platform contract, each one promise of platform.h.
// Listed with their names in platform_contract.cc.
#pragma once

#include "platform/contract/contract_run.h"

namespace volka::contract {

// DOS services, memory and ports (dos_service_checks.cc).
void DosVersion(CheckRun& run);
void TimeOfDay(CheckRun& run);
void ProgramSegmentPrefix(CheckRun& run);
void EnvironmentBlock(CheckRun& run);
void FarBytes(CheckRun& run);
void InterruptVectors(CheckRun& run);
void FreeDiskSpace(CheckRun& run);
void InvalidDrive(CheckRun& run);
void ExpandedMemory(CheckRun& run);
void UnansweredMultiplex(CheckRun& run);
void PortInput(CheckRun& run);

// Files (file_checks.cc).
void FindFirst(CheckRun& run);
void FileInADirectory(CheckRun& run);
void CreateWriteClose(CheckRun& run);
void CreateAgain(CheckRun& run);
void CreateRefused(CheckRun& run);
void Handles(CheckRun& run);
void DeleteFile(CheckRun& run);
void RenameFile(CheckRun& run);

// The resident service, from the foreground (resident_checks.cc).
void ResidentServiceInForeground(CheckRun& run);
void WaitTicks(CheckRun& run);

}  // namespace volka::contract
