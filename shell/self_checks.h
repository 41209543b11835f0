// Refuse to run on an old DOS or under a renamed executable.
#pragma once

#include "platform/platform.h"

namespace volka {

// Raises 102 below DOS 3.10, then 103 when the executable's base name is
// not ProgramName.
void RunSelfChecks(Platform& dos);

}  // namespace volka
