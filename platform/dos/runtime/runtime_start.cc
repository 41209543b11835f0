#include "platform/dos/runtime/runtime_start.h"

#include "platform/dos/runtime/heap.h"

extern "C" {
// From volka.ld: the symbols' addresses are the values.
extern char __heap_start[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

namespace volka::dos {

void StartRuntime(std::uint32_t memoryEnd) {
  HeapInit(reinterpret_cast<std::uintptr_t>(__heap_start), memoryEnd);
  for (auto* constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
    (*constructor)();
  }
}

}  // namespace volka::dos
