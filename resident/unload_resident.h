// UNLOAD in the resident copy: say so, then leave memory at the next wake
// at which removal is safe.
#pragma once

#include "shell/program.h"

namespace volka {

// Shows "Uninstalling Z&O Volkaport..." and tries at the next two wakes,
// about half a second apart, whatever woke it; a request at such a wake
// is not answered. Ends with exit code 0 once removed, or after two failed
// attempts with one beep and exit code 18, leaving the service's inert
// remainder. Does not return.
[[noreturn]] void UnloadResident(Program& program);

}  // namespace volka
