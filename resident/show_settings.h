// The settings display of SAMPLE, also shown by STATUS.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "shell/program.h"

namespace volka {

// The banner, an empty line, the swap area (expanded memory, or
// `swapPath` with a warning), the sampled port or range and the sampling
// interval, each line ended on the screen console.
void ShowSettings(Platform& dos, const ResidentSettings& settings, std::string_view swapPath);

}  // namespace volka
