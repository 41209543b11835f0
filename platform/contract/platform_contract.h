// The platform contract: what the comments of platform.h promise, as checks
// that run on every implementation of it (the test double, the Linux
// platform on a simulated machine, the DOS platform on a PC of the rig), so
// that a difference between them is found, not guessed at.
//
// A runner sets its machine up as MachineSetup says and Fixture lists,
// calls BeginRun once, then RunContract, and shows Report::Text. Of the
// resident service only what a foreground run may call is here: GoResident
// ends the foreground on every platform but the double.
#pragma once

#include <span>
#include <string_view>

#include "platform/contract/contract_run.h"

namespace volka::contract {

// One promise of platform.h (each check's comment says which).
struct Check {
  std::string_view name;  // a word, usable as a test's name
  void (*run)(CheckRun& run);
};

// Every check, in the order a runner runs them; each leaves the machine as
// it found it.
std::span<const Check> Checks();

// Runs one check; its findings go to the report under its name.
void RunCheck(const Check& check, CheckRun& run);

// Runs every check on `dos`, one after the other.
void RunContract(Platform& dos, const MachineSetup& setup, RunnerHooks& hooks, Report& report);

}  // namespace volka::contract
