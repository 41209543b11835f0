// BUSYRUN PROGRAM [ARGUMENTS]: runs PROGRAM (a full path, C:\VOLKA.EXE)
// with the rest of the command tail while the BIOS's print-screen status
// byte at 0050:0000 says a print screen is at work (1), then puts the byte
// back and ends with the program's exit code. A resident program that
// must not interrupt a print screen sees a busy PC for as long as the
// program runs; nothing is printed.
#include <cstdint>

#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

struct [[gnu::packed]] ExecBlock {
  std::uint16_t environment;  // 0: a copy of ours
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
};

char path[128];
char childTail[128];  // the length, the text, CR
ExecBlock block;
// ESP across the child's run: DOS gives SS:SP back, not the high words,
// and the child may leave any 32-bit register changed.
std::uint32_t savedEsp;

std::uint16_t Segment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

std::uint16_t Offset(const void* at) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(at));
}

std::uint8_t PrintScreenStatus() {
  std::uint8_t value;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:0, %0\n\tpopw %%es"
               : "=q"(value)
               : "r"(std::uint16_t(0x50))
               : "memory");
  return value;
}

void SetPrintScreenStatus(std::uint8_t value) {
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %0, %%es:0\n\tpopw %%es"
               :
               : "q"(value), "r"(std::uint16_t(0x50))
               : "memory");
}

// INT 21h 4B00h with `path` and `block`; false when DOS refused.
bool Exec() {
  std::uint32_t ax = 0x4B00, bx = Offset(&block), dx = Offset(path);
  bool failed;
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %%cs:%c[saved]\n\t"
      "int $0x21\n\t"
      "movw %%cs, %%bx\n\t"
      "cli\n\t"
      "movw %%bx, %%ss\n\t"
      "movl %%cs:%c[saved], %%esp\n\t"
      "sti\n\t"
      "movw %%bx, %%ds\n\t"
      "movw %%bx, %%es\n\t"
      "cld\n\t"
      "popl %%ebp"
      : "+a"(ax), "+b"(bx), "+d"(dx), "=@ccc"(failed)
      : [saved] "i"(&savedEsp)
      : "ecx", "esi", "edi", "memory");
  return !failed;
}

std::uint8_t ChildExitCode() {
  std::uint16_t ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4D00)) : "memory", "cc");
  return static_cast<std::uint8_t>(ax & 0xFF);
}

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* const end = at + tail.length;
  while (at < end && *at == ' ') ++at;
  unsigned n = 0;
  while (at < end && *at != ' ' && *at != '\r' && n + 1 < sizeof path) path[n++] = *at++;
  path[n] = '\0';
  unsigned length = 0;
  while (at < end && *at != '\r' && length + 2 < sizeof childTail) childTail[1 + length++] = *at++;
  childTail[0] = char(length);
  childTail[1 + length] = '\r';

  // The first 64 KB are ours (the stack is at their top); the rest is for
  // the child.
  std::uint16_t ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4A00)), "b"(std::uint16_t(0x1000)) : "memory", "cc");

  const std::uint16_t segment = Segment();
  block = {0, Offset(childTail), segment, 0x5C, segment, 0x6C, segment};
  const std::uint8_t before = PrintScreenStatus();
  SetPrintScreenStatus(1);
  const bool ran = Exec();
  SetPrintScreenStatus(before);
  if (!ran) {
    volka::dos_tools::Line().Text("BUSYRUN: cannot run ").Text(path).Write();
    return 255;
  }
  return ChildExitCode();
}
