// The volka executable on DOS. start.S has checked the processor, set up
// the segment and the stack and cleared the uninitialised data; here the
// heap is set up, the constructors run and the program starts.
#include <cstdint>

#include "platform/dos/dos_platform.h"
#include "platform/dos/heap.h"
#include "shell/run_program.h"

extern "C" {
// From volka.ld: the symbols' addresses are the values.
extern char __heap_start[];
extern char StackBytes[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

[[noreturn]] void volka_dos_start(std::uint32_t stackTop) {
  volka::dos::HeapInit(reinterpret_cast<std::uintptr_t>(__heap_start),
                       stackTop - reinterpret_cast<std::uintptr_t>(StackBytes));
  for (auto* constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
    (*constructor)();
  }
  volka::dos::DosPlatform platform;
  volka::RunProgram(platform);
}
}
