// One probe of one port, and the verdict on the two bytes it read.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka {

// The two reads that ProbeMethod prescribes: methods 0 and 1 read the port
// and port + 1, methods 2 and 3 read the port twice.
void ProbePort(Program& program, std::uint16_t port, std::int16_t& first, std::int16_t& second);

// -1 (free) or 0 (used): methods 0 and 2 want both bytes FFh, methods 1
// and 3 want the two bytes equal.
std::int16_t PortLooksFree(const Program& program, std::int16_t first, std::int16_t second);

}  // namespace volka
