// ATPROMPT N: for N ticks of the BIOS timer, looks to a resident program as
// the shell does while it waits at its prompt: the current PSP is the
// shell's (ours is given back before we end) and INT 28h, the idle call,
// comes again and again. A batch has no prompt to wait at, and a resident
// copy can only be removed while no program started after it runs.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

using volka::dos_tools::Ticks;

void SetPsp(std::uint16_t segment) {
  std::uint16_t ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x5000)), "b"(segment) : "memory", "cc");
}

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  std::uint32_t left = volka::dos_tools::DecimalWord(at, at + tail.length);
  std::uint16_t own, parent;
  asm("movw %%cs, %0" : "=r"(own));
  asm volatile("movw 0x16, %0" : "=r"(parent));
  SetPsp(parent);
  std::uint16_t last = Ticks();
  while (left > 0) {
    asm volatile("int $0x28" : : : "memory");
    const std::uint16_t now = Ticks();
    if (now != last) {
      const auto passed = std::uint16_t(now - last);
      left = passed >= left ? 0 : left - passed;
      last = now;
    }
  }
  SetPsp(own);
  return 0;
}
