// PCFACTS: what VMAP's facts say of the PC, read on its own: the two
// interrupt mask registers (IN 21h, IN A1h, nothing else) and a walk of
// C0000h..EFFFFh in 2 KB steps, an option ROM where 55h AAh begins a step
// (its length byte times 512, rounded up to 2 KB, cut at EFFFFh), else
// "EMPTY" when every byte of the step reads FFh, else "ANSWERS";
// neighbours of one kind merged. Plain lines:
//   MASKS B8 8E
//   C0000 C7FFF ROM
// Nothing of the program is in it.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

std::uint8_t In(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

std::uint8_t Byte(std::uint32_t address) {
  return volka::dos_tools::FarByte(std::uint16_t(address >> 4), std::uint16_t(address & 0xF));
}

const char* const Kinds[] = {"ROM", "EMPTY", "ANSWERS"};

void Area(std::uint32_t first, std::uint32_t end, int kind) {
  volka::dos_tools::Line().Hex(first, 5).Text(" ").Hex(end - 1, 5).Text(" ").Text(Kinds[kind]).Write();
}

}  // namespace

extern "C" int dos_main() {
  const std::uint8_t master = In(0x21);
  const std::uint8_t slave = In(0xA1);
  volka::dos_tools::Line().Text("MASKS ").Hex(master, 2).Text(" ").Hex(slave, 2).Write();
  constexpr std::uint32_t First = 0xC0000, End = 0xF0000, Step = 0x800;
  std::uint32_t areaFirst = First;
  int areaKind = -1;
  for (std::uint32_t at = First; at < End;) {
    int kind;
    std::uint32_t next;
    if (Byte(at) == 0x55 && Byte(at + 1) == 0xAA && Byte(at + 2) != 0) {
      kind = 0;
      const std::uint32_t bytes = (std::uint32_t(Byte(at + 2)) * 512 + Step - 1) / Step * Step;
      next = at + bytes > End ? End : at + bytes;
    } else {
      kind = 2;
      for (std::uint32_t i = 0; i < Step; ++i) {
        if (Byte(at + i) != 0xFF) break;
        if (i == Step - 1) kind = 1;
      }
      next = at + Step;
    }
    // A ROM is an area of its own; other kinds merge with their neighbours.
    if (areaKind >= 0 && (kind != areaKind || kind == 0)) {
      Area(areaFirst, at, areaKind);
      areaFirst = at;
    }
    areaKind = kind;
    at = next;
  }
  Area(areaFirst, End, areaKind);
  return 0;
}
