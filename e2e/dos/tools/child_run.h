// Running a program as a child of a rig tool (INT 21h 4B00h): the full
// path and the command tail taken from the tool's own tail, the memory
// above the tool's first 64 KB given to the child, and the child's end.
#pragma once

#include <cstdint>

#include "e2e/dos/tools/command_tail.h"

namespace volka::dos_tools {

struct [[gnu::packed]] ExecBlock {
  std::uint16_t environment;  // 0: a copy of ours
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
};

inline std::uint16_t CodeSegment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

inline std::uint16_t Offset(const void* at) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(at));
}

// INT 21h 4Bxxh with `block` and the program's `path`: 4B00h runs it,
// 4B01h loads it without starting it. False when DOS refused.
inline bool Exec21(std::uint16_t function, const void* block, const char* path) {
  static std::uint32_t savedEsp;
  std::uint32_t ax = function, bx = Offset(block), dx = Offset(path);
  bool failed;
  // DOS gives SS:SP back, not the high words, and the child may leave
  // any 32-bit register changed: ESP is kept in the code segment.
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

// A tool's one child, a global (the tools run no constructors).
class Child {
 public:
  // The program's path is the first word from `at`, its tail the rest.
  void Parse(const char* at, const char* end) {
    while (at < end && *at == ' ') ++at;
    unsigned n = 0;
    while (at < end && *at != ' ' && *at != '\r' && n + 1 < sizeof path_) path_[n++] = *at++;
    path_[n] = '\0';
    unsigned length = 0;
    while (at < end && *at != '\r' && length + 2 < sizeof tail_) tail_[1 + length++] = *at++;
    tail_[0] = char(length);
    tail_[1 + length] = '\r';
  }

  const char* Path() const { return path_; }

  // False when DOS refused to run it.
  bool Run() {
    // The first 64 KB are ours (the stack is at their top); the rest is
    // for the child.
    std::uint16_t ax;
    asm volatile("int $0x21"
                 : "=a"(ax)
                 : "a"(std::uint16_t(0x4A00)), "b"(std::uint16_t(0x1000))
                 : "memory", "cc");
    const std::uint16_t segment = CodeSegment();
    block_ = {0, Offset(tail_), segment, 0x5C, segment, 0x6C, segment};
    return Exec();
  }

  // INT 21h 4Dh: the exit code (AL) and how the child ended (AH: 0
  // normally, 1 by Ctrl-C, 2 by a critical error, 3 resident).
  static std::uint16_t End() {
    std::uint16_t ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4D00)) : "memory", "cc");
    return ax;
  }

 private:
  bool Exec() { return Exec21(0x4B00, &block_, path_); }

  char path_[128];
  char tail_[128];  // the length, the text, CR
  ExecBlock block_;
};

}  // namespace volka::dos_tools
