// The volka executable on DOS. start.S has checked the processor, set up
// the segment and the stack and cleared the uninitialised data; here the
// runtime starts and then the program.
#include <cstdint>

#include "platform/dos/services/dos_platform.h"
#include "platform/dos/runtime/runtime_start.h"
#include "shell/run_program.h"

extern "C" [[noreturn]] void volka_dos_start(std::uint32_t memoryEnd) {
  volka::dos::StartRuntime(memoryEnd);
  volka::dos::DosPlatform platform;
  volka::RunProgram(platform);
}
