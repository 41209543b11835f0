// The life of the resident copy: at each wake, sample or serve, then sleep.
#pragma once

#include "shell/program.h"

namespace volka {

// Entered when GoResident returns at the first wake; takes InstallTime
// first. A request whose work fails (a report that cannot be created or
// written) shows the error line on the requester's console and hands back
// the fault's exit code in CX; the copy keeps its results and sleeps on.
// An UNLOAD is answered, then run as the copy's own ending, so a failure
// while unloading goes to the handler; an UNLOAD that a program loaded
// later stops leaves the copy as it was. Never returns: the copy ends only
// by unloading or through the handler.
[[noreturn]] void ResidentLoop(Program& program);

}  // namespace volka
