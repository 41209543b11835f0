// What DOS tells a program about itself: the DOS version, the PSP, the
// executable's own path and the environment variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace volka {

// 100 x major + minor (DOS 3.10 gives 310).
std::int16_t DosVersion(Platform& dos);

// The running program's PSP segment.
std::uint16_t PspSegment(Platform& dos);

// The full path DOS keeps behind the environment strings; empty when the
// block holds none within its segment.
std::string OwnExecutablePath(Platform& dos);

// The value of the variable `name` (case as given), empty when it is not set.
std::string EnvironmentValue(Platform& dos, std::string_view name);

}  // namespace volka
