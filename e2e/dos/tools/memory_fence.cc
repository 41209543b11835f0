// FENCE FILE PARAS PROGRAM [ARGUMENTS]: runs PROGRAM (a full path) with
// the rest of the command tail in a hole of PARAS paragraphs, the memory
// after it held by FENCE and filled with a pattern, and writes to FILE
// (not to standard output, which the child may be writing to) one line:
//   FENCE END=SSSS EXIT=NNN intact
// or, in place of "intact", "MCB changed" or "written at +XXXXX" (the
// first changed byte, counted from the fence's memory control block at
// END, the segment where the child's memory ended). FENCE ends with the
// child's exit code. Standard input and output are FENCE's, so
// `TYPE FILE | FENCE ...` pipes into the child.
#include <cstdint>

#include "e2e/dos/tools/child_run.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

using volka::dos_tools::CodeSegment;

volka::dos_tools::Child child;

// The bytes of the fence checked: 64 KB, more than any overrun of a
// program kept to one segment reaches.
constexpr std::uint32_t FenceBytes = 0x10000;

std::uint8_t Pattern(std::uint32_t at) { return std::uint8_t(0xA5 ^ (at >> 4) ^ at); }

std::uint8_t Peek(std::uint32_t linear) {
  std::uint8_t value;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=a"(value)
               : "r"(std::uint16_t(linear >> 4)), "b"(std::uint16_t(linear & 0xF))
               : "memory");
  return value;
}

void Poke(std::uint32_t linear, std::uint8_t value) {
  asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovb %b1, %%es:(%%bx)\n\tpopw %%es"
               :
               : "r"(std::uint16_t(linear >> 4)), "q"(value), "b"(std::uint16_t(linear & 0xF))
               : "memory");
}

// INT 21h 48h: a block of `paras`, its segment; 0 when refused. With
// `paras` FFFFh the answer is the largest block's size, in `largest`.
std::uint16_t Allocate(std::uint16_t paras, std::uint16_t& largest) {
  std::uint16_t ax, bx;
  bool failed;
  asm volatile("int $0x21" : "=a"(ax), "=b"(bx), "=@ccc"(failed) : "a"(std::uint16_t(0x4800)), "b"(paras)
               : "memory");
  largest = bx;
  return failed ? 0 : ax;
}

bool Resize(std::uint16_t segment, std::uint16_t paras) {
  std::uint16_t ax;
  bool failed;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tint $0x21\n\tpopw %%es"
               : "=a"(ax), "=@ccc"(failed)
               : "a"(std::uint16_t(0x4A00)), "r"(segment), "b"(paras)
               : "memory");
  return !failed;
}

void Free(std::uint16_t segment) {
  std::uint16_t ax;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
               : "=a"(ax)
               : "r"(segment), "a"(std::uint16_t(0x4900))
               : "memory", "cc");
}

// The line into a new file named `name` (zero-ended).
void WriteFile(const char* name, const char* bytes, std::uint16_t size) {
  std::uint16_t ax;
  bool failed;
  asm volatile("int $0x21" : "=a"(ax), "=@ccc"(failed) : "a"(std::uint16_t(0x3C00)), "c"(std::uint16_t(0)),
               "d"(name) : "memory");
  if (failed) return;
  const std::uint16_t handle = ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4000)), "b"(handle), "c"(size), "d"(bytes)
               : "memory", "cc");
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x3E00)), "b"(handle) : "memory", "cc");
}

char fileName[80];
char line[120];

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* const end = tail.text + tail.length;
  while (at < end && *at == ' ') ++at;
  unsigned n = 0;
  while (at < end && *at != ' ' && n + 1 < sizeof fileName) fileName[n++] = *at++;
  const auto paras = std::uint16_t(volka::dos_tools::DecimalWord(at, end));
  child.Parse(at, end);

  // Ours: the first 64 KB. Then the hole, and the fence on all the rest.
  std::uint16_t largest;
  if (!Resize(CodeSegment(), 0x1000)) return 255;
  Allocate(0xFFFF, largest);
  const std::uint16_t hole = Allocate(largest, largest);
  if (hole == 0 || !Resize(hole, paras)) return 255;
  Allocate(0xFFFF, largest);
  const std::uint16_t fence = Allocate(largest, largest);
  if (fence == 0) return 255;
  const std::uint32_t mcb = std::uint32_t(fence - 1) * 16;
  std::uint8_t header[16];
  for (unsigned i = 0; i < 16; ++i) header[i] = Peek(mcb + i);
  const std::uint32_t bytes = std::uint32_t(largest) * 16 < FenceBytes ? std::uint32_t(largest) * 16 : FenceBytes;
  for (std::uint32_t i = 0; i < bytes; ++i) Poke(mcb + 16 + i, Pattern(i));
  Free(hole);

  const bool ran = child.Run();
  const std::uint16_t exitCode = ran ? volka::dos_tools::Child::End() & 0xFF : 255;

  char* out = line;
  const auto put = [&out](const char* text) {
    while (*text != 0) *out++ = *text++;
  };
  const auto hex = [&out](std::uint32_t value, int digits) {
    static const char Digits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) *out++ = Digits[(value >> (4 * i)) & 0xF];
  };
  put("FENCE END=");
  hex(fence - 1, 4);
  put(" EXIT=");
  out = volka::dos_tools::PutDecimal(out, exitCode);
  bool same = true;
  for (unsigned i = 0; i < 16; ++i) same = same && Peek(mcb + i) == header[i];
  if (!same) {
    put(" MCB changed");
  } else {
    std::uint32_t changed = bytes;
    for (std::uint32_t i = 0; i < bytes && changed == bytes; ++i) {
      if (Peek(mcb + 16 + i) != Pattern(i)) changed = i;
    }
    if (changed == bytes) {
      put(" intact");
    } else {
      put(" written at +");
      hex(changed + 16, 5);
    }
  }
  put("\r\n");
  Free(fence);
  WriteFile(fileName, line, std::uint16_t(out - line));
  return exitCode;
}
