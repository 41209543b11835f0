/*
 * Keeps the contract's checks in one fixed table and runs them in its order, handing each the same
 * CheckRun, through which it reaches the machine and reports its findings.
 */
#include "platform/contract/platform_contract.h"

#include <array>

#include "platform/contract/contract_checks.h"

namespace volka::contract {
namespace {

// The size must match the entries: one too many does not compile, but one too few leaves a last
// Check with a null `run`, which RunCheck would call.
constexpr std::array<Check, 21> TheChecks = {{
    {"DosVersion", &DosVersion},
    {"TimeOfDay", &TimeOfDay},
    {"ProgramSegmentPrefix", &ProgramSegmentPrefix},
    {"EnvironmentBlock", &EnvironmentBlock},
    {"FarBytes", &FarBytes},
    {"InterruptVectors", &InterruptVectors},
    {"FreeDiskSpace", &FreeDiskSpace},
    {"InvalidDrive", &InvalidDrive},
    {"ExpandedMemory", &ExpandedMemory},
    {"UnansweredMultiplex", &UnansweredMultiplex},
    {"PortInput", &PortInput},
    {"FindFirst", &FindFirst},
    {"FileInADirectory", &FileInADirectory},
    {"CreateWriteClose", &CreateWriteClose},
    {"CreateAgain", &CreateAgain},
    {"CreateRefused", &CreateRefused},
    {"Handles", &Handles},
    {"DeleteFile", &DeleteFile},
    {"RenameFile", &RenameFile},
    {"ResidentServiceInForeground", &ResidentServiceInForeground},
    {"WaitTicks", &WaitTicks},
}};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole program.
std::span<const Check> Checks() { return TheChecks; }

void RunCheck(const Check& check, CheckRun& run) {
  // Must come before the check, since Fail and NotTried file each finding under the run's current
  // check name.
  run.Begin(check.name);
  check.run(run);
}

void RunContract(Platform& dos, const MachineSetup& setup, RunnerHooks& hooks, Report& report) {
  CheckRun run(dos, setup, hooks, report);
  // A failed finding does not stop the loop, so later checks still run; a fault raised outside
  // CheckRun::FaultOf is not caught here.
  for (const Check& check : Checks()) RunCheck(check, run);
}

}  // namespace volka::contract
