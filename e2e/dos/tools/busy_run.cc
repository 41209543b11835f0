// BUSYRUN PROGRAM [ARGUMENTS]: runs PROGRAM (a full path, C:\VOLKA.EXE)
// with the rest of the command tail while the BIOS's print-screen status
// byte at 0050:0000 says a print screen is at work (1), then puts the byte
// back and ends with the program's exit code. A resident program that
// must not interrupt a print screen sees a busy PC for as long as the
// program runs; nothing is printed.
#include <cstdint>

#include "e2e/dos/tools/child_run.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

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

volka::dos_tools::Child child;

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  child.Parse(tail.text, tail.text + tail.length);
  const std::uint8_t before = PrintScreenStatus();
  SetPrintScreenStatus(1);
  const bool ran = child.Run();
  SetPrintScreenStatus(before);
  if (!ran) {
    volka::dos_tools::Line().Text("BUSYRUN: cannot run ").Text(child.Path()).Write();
    return 255;
  }
  return volka::dos_tools::Child::End() & 0xFF;
}
