// The resident copy's PortState as the kernel keeps it: two bits a port
// of the sampled range (kernel_sample.S says how they lie). The image
// turns them into the core's table at each request wake and back at each
// sleep, so the kernel keeps no more than the range needs.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka::dos {

// The sampled ports that lie in the table: SamplePass skips the others.
struct SampledPorts {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
};
SampledPorts PortsInTable(const ResidentSettings& settings);

// PortBitsBytes(ports.count) bytes at `bits`, from the state of those ports.
void PackPortBits(const PortState& state, SampledPorts ports, std::uint8_t* bits);
// The state of those ports from the bits: used once is SeenInUse, free
// but never used AlwaysFree, neither NotTested. Other ports keep theirs.
void UnpackPortBits(const std::uint8_t* bits, SampledPorts ports, PortState& state);

}  // namespace volka::dos
