// The program's only entry point.
#pragma once

#include "platform/platform.h"

namespace volka {

// Runs one start of the program on `dos` and ends it through
// Platform::Terminate; never returns.
[[noreturn]] void RunProgram(Platform& dos);

}  // namespace volka
