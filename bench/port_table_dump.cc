// Writes the first read of ports 0000h..0400h of the reference PC as a C
// array, so the baseline reads the same bytes from a plain table.
#include <cstdio>

#include "platform/linux/machine/machine.h"

int main() {
  volka::gnulinux::Machine machine = volka::gnulinux::LoadMachine("pc", "/tmp");
  if (machine.startFault) {
    std::fprintf(stderr, "reference PC refused: fault %d at line %u\n",
                 machine.startFault->number, machine.startFault->location);
    return 1;
  }
  std::printf("static const unsigned char port_table[0x401] = {");
  for (unsigned port = 0; port <= 0x400; ++port) {
    const char* separator = port == 0 ? "\n  " : port % 16 ? ", " : ",\n  ";
    std::printf("%s0x%02X", separator, machine.ports->In(static_cast<unsigned short>(port)));
  }
  std::printf("};\n");
  return 0;
}
