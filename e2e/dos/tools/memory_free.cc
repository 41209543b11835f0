// MEMFREE: one line on standard output, the largest free block of
// conventional memory in paragraphs (INT 21h 48h with BX = FFFFh) and then
// the interrupt vectors a resident program may hook, as VV=SSSS:OOOO, and
// the free pages of expanded memory (INT 67h 42h) or EMS=none:
//   34512 08=F000:FEA5 10=C000:1234 ... EMS=1024
// MEMFREE first gives DOS back all of its own block above the first 64 KB,
// so the figure is what any small program would find: two lines taken with
// the same memory in use are equal, and the difference of two figures is
// what was taken or given back between them.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

// Those of the timer, video, disk, DOS, absolute disk reads and writes,
// DOS idle, multiplex and expanded memory.
constexpr std::uint8_t Vectors[] = {0x08, 0x09, 0x10, 0x13, 0x1C, 0x21, 0x25, 0x26, 0x28, 0x2F, 0x67};

using volka::dos_tools::Vector;

// An expanded memory manager's device name is at offset 0Ah of the
// segment its INT 67h vector points into.
bool EmsManagerThere() {
  const char name[] = "EMMXXXX0";
  const auto segment = std::uint16_t(Vector(0x67) >> 16);
  for (std::uint16_t i = 0; i < 8; ++i) {
    if (volka::dos_tools::FarByte(segment, std::uint16_t(0x0A + i)) != std::uint8_t(name[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int dos_main() {
  std::uint16_t ax, bx;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4A00)), "b"(std::uint16_t(0x1000)) : "memory", "cc");
  asm volatile("int $0x21" : "=a"(ax), "=b"(bx) : "a"(std::uint16_t(0x4800)), "b"(std::uint16_t(0xFFFF)) : "memory", "cc");
  volka::dos_tools::Line line;
  line.Decimal(bx);
  for (const std::uint8_t number : Vectors) {
    const std::uint32_t vector = Vector(number);
    line.Text(" ").Hex(number, 2).Text("=").Hex(vector >> 16, 4).Text(":").Hex(vector & 0xFFFF, 4);
  }
  if (EmsManagerThere()) {
    std::uint16_t pages;
    asm volatile("int $0x67" : "=a"(ax), "=b"(pages) : "a"(std::uint16_t(0x4200)) : "edx", "memory", "cc");
    line.Text(" EMS=").Decimal((ax & 0xFF00) == 0 ? pages : 0);
  } else {
    line.Text(" EMS=none");
  }
  line.Write();
  return 0;
}
