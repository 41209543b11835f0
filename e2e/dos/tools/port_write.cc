// PORTWR PORT VALUE (hexadecimal): writes one byte to a port of the rig's
// PC, so that a test can make a port read one way and then another while a
// resident copy samples it (a UART's scratch register reads back what was
// written). volka itself never writes a port.
#include <cstdint>

#include "e2e/dos/tools/command_tail.h"

namespace {

unsigned HexWord(const char*& at, const char* end) {
  while (at < end && *at == ' ') ++at;
  unsigned value = 0;
  for (; at < end && *at != ' ' && *at != '\r'; ++at) {
    const char c = *at;
    value = value * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* end = at + tail.length;
  const auto port = std::uint16_t(HexWord(at, end));
  const auto value = std::uint8_t(HexWord(at, end));
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
  return 0;
}
