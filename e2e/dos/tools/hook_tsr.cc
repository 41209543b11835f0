// HOOKTSR [VECTORS]: a resident program that stands in for any TSR loaded
// after another: it hooks the vectors named (two hex digits each, among
// 08, 10, 13 and 2F; none named: 08 and 2F, the timer and the multiplex
// interrupt), passes every call on to the handler that was there before,
// unchanged, and stays resident (INT 21h 31h) with its code alone, its
// environment given back. It is never removed: the PC it runs in is
// thrown away.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/command_tail.h"

// The handlers jump on through the vectors they found; both live in the
// code, reached through CS whatever the interrupted program's DS.
asm(R"(
    .section .text.hooks, "ax", @progbits
    .code16
    .globl hook_entries, previous_vectors
hook_entries:
    ljmpw *%cs:previous_vectors + 0
    ljmpw *%cs:previous_vectors + 4
    ljmpw *%cs:previous_vectors + 8
    ljmpw *%cs:previous_vectors + 12
    .p2align 2
previous_vectors:
    .long 0, 0, 0, 0
    .code16gcc
    .text
)");

extern "C" {
extern char hook_entries[];
extern std::uint32_t previous_vectors[4];
extern char __bss_end[];
}

namespace {

using volka::dos_tools::HexDigit;

using volka::dos_tools::Vector;

// The vectors it can hook, in the order of hook_entries (5 bytes each).
constexpr std::uint8_t Hookable[] = {0x08, 0x10, 0x13, 0x2F};
constexpr unsigned EntryBytes = 5;

// DS is our segment: INT 21h 25h takes the handler from DS:DX.
void SetVector(std::uint8_t number, const char* handler) {
  std::uint16_t ax;
  asm volatile("int $0x21"
               : "=a"(ax)
               : "a"(std::uint16_t(0x2500 | number)), "d"(handler)
               : "memory", "cc");
}

void Hook(std::uint8_t number) {
  for (unsigned i = 0; i < sizeof Hookable; ++i) {
    if (Hookable[i] != number || previous_vectors[i] != 0) continue;
    previous_vectors[i] = Vector(number);
    SetVector(number, hook_entries + i * EntryBytes);
  }
}

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  bool any = false;
  for (unsigned i = 0; i + 1 < tail.length; ++i) {
    const int high = HexDigit(tail.text[i]), low = HexDigit(tail.text[i + 1]);
    if (high < 0 || low < 0) continue;
    Hook(std::uint8_t(high * 16 + low));
    any = true;
    ++i;
  }
  if (!any) {
    Hook(0x08);
    Hook(0x2F);
  }
  // The environment block, whose segment is at PSP:2Ch.
  std::uint16_t environment;
  asm volatile("movw 0x2C, %0" : "=r"(environment));
  std::uint16_t ax;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tint $0x21\n\tpopw %%es"
               : "=a"(ax)
               : "b"(environment), "a"(std::uint16_t(0x4900))
               : "memory", "cc");
  // Everything up to the end of .bss stays: the code, the vectors.
  const auto paragraphs = std::uint16_t((reinterpret_cast<std::uintptr_t>(__bss_end) + 15) / 16);
  asm volatile("int $0x21" : : "a"(std::uint16_t(0x3100)), "d"(paragraphs) : "memory");
  return 1;  // not reached
}
