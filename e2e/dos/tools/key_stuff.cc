// KEYSTUFF WORD... [: PROGRAM ARGUMENTS]: puts keys into the BIOS keyboard
// buffer (INT 16h 05h) for a program to read, each a word of four
// hexadecimal digits, the scan code and the character (011B is Esc, 3920
// the space bar), so that a test can answer a program that waits for a
// key: the rig cannot press keys. After ":" the rest runs as a child (a
// full path), with nothing between the keys and it (FreeDOS's shell reads
// the keyboard between two lines of a batch). The exit code is the
// child's, else the number of keys the buffer refused.
#include <cstdint>

#include "e2e/dos/tools/child_run.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

volka::dos_tools::Child child;

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  int refused = 0;
  unsigned i = 0;
  while (i < tail.length) {
    if (tail.text[i] == ':') {
      child.Parse(tail.text + i + 1, tail.text + tail.length);
      if (!child.Run()) {
        volka::dos_tools::Line().Text("KEYSTUFF: cannot run ").Text(child.Path()).Write();
        return 255;
      }
      return volka::dos_tools::Child::End() & 0xFF;
    }
    if (volka::dos_tools::HexDigit(tail.text[i]) < 0) {
      ++i;
      continue;
    }
    unsigned key = 0;
    for (; i < tail.length && volka::dos_tools::HexDigit(tail.text[i]) >= 0; ++i) {
      key = key * 16 + unsigned(volka::dos_tools::HexDigit(tail.text[i]));
    }
    std::uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(std::uint16_t(key)) : "memory", "cc");
    if ((ax & 0xFF) != 0) ++refused;
  }
  return refused;
}
