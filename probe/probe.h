// One probe of one port, and the verdict on the two bytes it read.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka {

// The two reads that the row of ProbeMethod prescribes (probe_methods.h),
// one after the other.
void ProbePort(Program& program, std::uint16_t port, std::int16_t& first, std::int16_t& second);

// -1 (free) or 0 (used), by the free test of the row of ProbeMethod.
std::int16_t PortLooksFree(const Program& program, std::int16_t first, std::int16_t second);

}  // namespace volka
