// The settings display of SAMPLE, also shown by STATUS.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace volka {

// The banner, an empty line, the swap area (with a warning for a swap
// file), the sampled port or range and the sampling interval, each line
// ended on the screen console.
void ShowSettings(Platform& dos, std::int16_t ticks, std::int16_t firstPort,
                  std::int16_t lastPort, bool useEms, std::string_view swapPath);

}  // namespace volka
