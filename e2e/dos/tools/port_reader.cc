// PORTRD M FIRST LAST (hexadecimal): the least a DOS survey can be. It
// makes a survey's reads (method M: the port, then port + 1 for methods 0
// and 1, the port twice for 2 and 3), judges each port by the same rule and
// writes the same line with one DOS write per port: the yardstick that the
// DOS edition's surveys are checked and timed against, in the same boot.
// Nothing of the program is in it.
#include <cstdint>

#include "e2e/dos/tools/command_tail.h"

namespace {

std::uint8_t In(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

unsigned HexWord(const char*& at, const char* end) {
  while (at < end && *at == ' ') ++at;
  unsigned value = 0;
  for (; at < end && *at != ' '; ++at) {
    const char c = *at;
    const unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
    value = value * 16 + digit;
  }
  return value;
}

void PutHex(char* at, unsigned value, int digits) {
  static const char Digits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i, value >>= 4) at[i] = Digits[value & 0xF];
}

// "I/O port $XXXX is probably NOT free ($SSFF)" with CR LF; "NOT " is cut
// out for a free port.
char line[] = "I/O port $0000 is probably NOT free ($0000)\r\n";

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* end = at + tail.length;
  const unsigned method = HexWord(at, end);
  const unsigned first = HexWord(at, end);
  const unsigned last = HexWord(at, end);
  char freeLine[sizeof line];
  for (unsigned port = first; port <= last; ++port) {
    const std::uint8_t firstByte = In(std::uint16_t(port));
    const std::uint8_t secondByte = In(std::uint16_t(method < 2 ? port + 1 : port));
    const bool looksFree = method % 2 == 0 ? (firstByte == 0xFF && secondByte == 0xFF)
                                           : firstByte == secondByte;
    PutHex(line + 10, port, 4);
    PutHex(line + 38, secondByte, 2);
    PutHex(line + 40, firstByte, 2);
    const char* text = line;
    unsigned size = sizeof line - 1;
    if (looksFree) {
      unsigned n = 0;
      for (unsigned i = 0; i < sizeof line - 1; ++i) {
        if (i < 27 || i >= 31) freeLine[n++] = line[i];
      }
      text = freeLine;
      size = n;
    }
    std::uint16_t ax;
    asm volatile("int $0x21"
                 : "=a"(ax)
                 : "a"(std::uint16_t(0x4000)), "b"(std::uint16_t(1)), "c"(std::uint16_t(size)),
                   "d"(text)
                 : "memory", "cc");
  }
  return 0;
}
