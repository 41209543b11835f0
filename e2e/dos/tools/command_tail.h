// The command tail of a rig tool, a .COM whose segment starts with its
// PSP: the length at 80h, the text from 81h.
#pragma once

#include <cstdint>

namespace volka::dos_tools {

struct CommandTail {
  char text[128];
  unsigned length;
};

inline CommandTail ReadCommandTail() {
  CommandTail tail;
  const auto pspByte = [](std::uint16_t offset) {
    std::uint8_t value;
    asm volatile("movb (%%bx), %0" : "=a"(value) : "b"(offset) : "memory");
    return value;
  };
  tail.length = pspByte(0x80);
  for (unsigned i = 0; i < tail.length; ++i) tail.text[i] = char(pspByte(std::uint16_t(0x81 + i)));
  return tail;
}

// A hexadecimal digit of a tail's word, either case; -1 for any other.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace volka::dos_tools
