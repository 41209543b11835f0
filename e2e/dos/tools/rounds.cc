// ROUNDS FILE N PROGRAM [TAIL]: runs PROGRAM (a full name, C:\VOLKA.COM)
// N times with TAIL through INT 21h 4B00h and writes to FILE the BIOS
// ticks the rounds took (18.2 a second) and the rounds run, as one line. The
// rounds inherit ROUNDS's handles, so `ROUNDS ... > NUL` sends their
// standard output to NUL. A benchmark tool of the DOS rig's PCs.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

using volka::dos_tools::FarByte;
using volka::dos_tools::PutDecimal;

// The BIOS tick count at 0040:006C, read twice until it holds still (the
// timer interrupt may change it between two bytes).
std::uint32_t Ticks() {
  for (;;) {
    std::uint32_t a = 0, b = 0;
    for (std::uint16_t i = 0; i < 4; ++i) a |= std::uint32_t{FarByte(0x40, std::uint16_t(0x6C + i))} << (8 * i);
    for (std::uint16_t i = 0; i < 4; ++i) b |= std::uint32_t{FarByte(0x40, std::uint16_t(0x6C + i))} << (8 * i);
    if (a == b) return a;
  }
}

const char* Word(const char*& at, const char* end, char* into) {
  while (at < end && *at == ' ') ++at;
  char* start = into;
  while (at < end && *at != ' ' && *at != '\r') *into++ = *at++;
  *into = 0;
  return start;
}

unsigned Decimal(const char* text) {
  unsigned value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + unsigned(*text - '0');
  return value;
}

char fileName[80];
char count[16];
char program[80];
char childTail[128];  // length byte, text, CR

struct [[gnu::packed]] ExecBlock {
  std::uint16_t environment;  // 0: a copy of ours
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
} block;

std::uint16_t savedSp;

// INT 21h 4B00h; DOS 2 kept no register but CS:IP across it, so the stack
// comes back from CS, which is SS in a .COM.
bool Exec() {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile(
      "pushl %%ebp\n\t"
      "movw %%sp, %%cs:%2\n\t"
      "int $0x21\n\t"
      "movw %%cs, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movw %%cs:%2, %%sp\n\t"
      "movw %%bx, %%ds\n\t"
      "movw %%bx, %%es\n\t"
      "popl %%ebp\n\t"
      "setc %1"
      : "=a"(ax), "=qm"(carry), "=m"(savedSp)
      : "a"(std::uint16_t(0x4B00)), "d"(program), "b"(&block)
      : "ecx", "esi", "edi", "memory", "cc");
  return !carry;
}

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* end = at + tail.length;
  Word(at, end, fileName);
  const unsigned rounds = Decimal(Word(at, end, count));
  Word(at, end, program);
  unsigned n = 0;
  while (at < end && n < 126) childTail[1 + n++] = *at++;
  childTail[0] = char(n);
  childTail[1 + n] = '\r';
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  block = {0, std::uint16_t(reinterpret_cast<std::uintptr_t>(childTail)), segment, 0x5C, segment, 0x6C, segment};
  // Give DOS back all memory above the first 64 KB so that the rounds fit.
  std::uint16_t ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4A00)), "b"(std::uint16_t(0x1000)) : "memory", "cc");
  unsigned done = 0;
  const std::uint32_t start = Ticks();
  while (done < rounds && Exec()) ++done;
  const std::uint32_t ticks = Ticks() - start;
  char line[64];
  char* out = PutDecimal(line, ticks);
  *out++ = ' ';
  out = PutDecimal(out, done);
  *out++ = '\r';
  *out++ = '\n';
  std::uint16_t handle;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1" : "=a"(handle), "=qm"(carry) : "a"(std::uint16_t(0x3C00)), "c"(std::uint16_t(0)), "d"(fileName) : "memory", "cc");
  if (carry) return 1;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4000)), "b"(handle), "c"(std::uint16_t(out - line)), "d"(line) : "memory", "cc");
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x3E00)), "b"(handle) : "memory", "cc");
  return 0;
}
