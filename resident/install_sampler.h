// SAMPLE: check for a resident copy, choose the swap area, show the
// settings and go resident.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka {

// Expanded memory or the swap drive must have this much room, compared
// as unsigned numbers.
inline constexpr std::uint32_t SwapThreshold = 350000;

// Raises 114 when a resident copy answers and 115 when neither expanded
// memory nor the swap drive has room. Does not come back: the installing
// process ends when it goes resident and the resident copy lives on in
// ResidentLoop.
[[noreturn]] void InstallSampler(Program& program);

}  // namespace volka
