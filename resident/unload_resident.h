// UNLOAD in the resident copy: say so, then leave memory at the next wake
// at which removal is safe.
#pragma once

#include "shell/program.h"

namespace volka {

// The tries of an unload: this many, each this many ticks after the last
// (about half a second). A resident service that carries the tries out
// itself uses the same.
inline constexpr std::uint32_t UnloadRetryTicks = 9;
inline constexpr std::int16_t UnloadAttempts = 2;

// Shows "Uninstalling Z&O Volkaport..." and tries at the next two wakes,
// about half a second apart, whatever woke it; a request at such a wake
// is not answered. Ends with exit code 0 once removed, or after two failed
// attempts with one beep and exit code 18, leaving the service's inert
// remainder. Does not return.
[[noreturn]] void UnloadResident(Program& program);

}  // namespace volka
