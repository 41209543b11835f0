// PARENT PROGRAM [ARGUMENTS]: runs PROGRAM (a full path) with the rest of
// the command tail and ends with its exit code, nothing more: a process
// that starts a resident program and is gone long before that program is
// asked to leave, as a menu or a batch runner would be.
#include "e2e/dos/tools/child_run.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

namespace {

volka::dos_tools::Child child;

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  child.Parse(tail.text, tail.text + tail.length);
  if (!child.Run()) {
    volka::dos_tools::Line().Text("PARENT: cannot run ").Text(child.Path()).Write();
    return 255;
  }
  return volka::dos_tools::Child::End() & 0xFF;
}
