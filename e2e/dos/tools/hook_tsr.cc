// HOOKTSR: a resident program that stands in for any TSR loaded after
// another: it hooks the timer (INT 8) and the multiplex interrupt (INT 2Fh),
// passes every call on to the handler that was there before, unchanged,
// and stays resident (INT 21h 31h) with its code alone, its environment
// given back. It is never removed: the PC it runs in is thrown away.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"

// The handlers jump on through the vectors they found; both live in the
// code, reached through CS whatever the interrupted program's DS.
asm(R"(
    .section .text.hooks, "ax", @progbits
    .code16
    .globl hook_timer, hook_multiplex, previous_timer, previous_multiplex
hook_timer:
    ljmpw *%cs:previous_timer
hook_multiplex:
    ljmpw *%cs:previous_multiplex
    .p2align 2
previous_timer:
    .long 0
previous_multiplex:
    .long 0
    .code16gcc
    .text
)");

extern "C" {
extern char hook_timer[], hook_multiplex[];
extern std::uint32_t previous_timer, previous_multiplex;
extern char __bss_end[];
}

namespace {

using volka::dos_tools::Vector;

// DS is our segment: INT 21h 25h takes the handler from DS:DX.
void SetVector(std::uint8_t number, const char* handler) {
  std::uint16_t ax;
  asm volatile("int $0x21"
               : "=a"(ax)
               : "a"(std::uint16_t(0x2500 | number)), "d"(handler)
               : "memory", "cc");
}

}  // namespace

extern "C" int dos_main() {
  previous_timer = Vector(0x08);
  previous_multiplex = Vector(0x2F);
  SetVector(0x08, hook_timer);
  SetVector(0x2F, hook_multiplex);
  // The environment block, whose segment is at PSP:2Ch.
  std::uint16_t environment;
  asm volatile("movw 0x2C, %0" : "=r"(environment));
  std::uint16_t ax;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tint $0x21\n\tpopw %%es"
               : "=a"(ax)
               : "b"(environment), "a"(std::uint16_t(0x4900))
               : "memory", "cc");
  // Everything up to the end of .bss stays: the code, the two vectors.
  const auto paragraphs = std::uint16_t((reinterpret_cast<std::uintptr_t>(__bss_end) + 15) / 16);
  asm volatile("int $0x21" : : "a"(std::uint16_t(0x3100)), "d"(paragraphs) : "memory");
  return 1;  // not reached
}
