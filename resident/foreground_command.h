// REPORT, RESET, STATUS and UNLOAD as a foreground copy runs them.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka {

// Sends `command` (1..4) to the resident copy. Raises 116 (UNLOAD) or 117
// when nobody answered; asks again for about a second while the copy is
// there but cannot run (AX = 0), then faults (33 at 2Fh); ends with the
// resident copy's exit code when it reports that serving the request
// failed; returns otherwise.
void RunForegroundCommand(Program& program, std::uint16_t command);

}  // namespace volka
