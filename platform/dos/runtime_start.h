// What every DOS executable of the project does between start.S and its
// own work: the heap between the data and the stack, then the constructors.
#pragma once

#include <cstdint>

namespace volka::dos {

// `stackTop` is what start.S set ESP to.
void StartRuntime(std::uint32_t stackTop);

}  // namespace volka::dos
