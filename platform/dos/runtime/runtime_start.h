// What every DOS executable of the project does between start.S and its
// own work: the heap between the stack and the end of the program's
// memory, then the constructors.
#pragma once

#include <cstdint>

namespace volka::dos {

// `memoryEnd`: the offset where the program's memory block ends (start.S).
void StartRuntime(std::uint32_t memoryEnd);

}  // namespace volka::dos
