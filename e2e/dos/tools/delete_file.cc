// DELFILE PATH: deletes a file whatever its attributes: they are cleared
// first (INT 21h 4301h), then the file goes (41h). The exit code is 0, or
// DOS's error. The FreeDOS floppy has no ATTRIB, and its shell's DEL
// leaves a hidden file where it is.
#include <cstdint>

#include "e2e/dos/tools/command_tail.h"

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  char path[128];
  unsigned n = 0;
  for (unsigned i = 0; i < tail.length && n + 1 < sizeof path; ++i) {
    const char c = tail.text[i];
    if (c == ' ' && n == 0) continue;
    if (c == ' ' || c == '\r') break;
    path[n++] = c;
  }
  path[n] = '\0';
  std::uint16_t ax = 0x4301;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(std::uint16_t(0)), "d"(path) : "memory");
  if (failed) return ax & 0xFF;
  ax = 0x4100;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(path) : "memory");
  return failed ? ax & 0xFF : 0;
}
