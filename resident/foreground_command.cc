#include "resident/foreground_command.h"

#include "resident/send_command.h"
#include "shell/raise_error.h"

namespace volka {

namespace {

// A copy that matched but cannot run at this moment (DOS, a disk, the
// video BIOS or a print screen busy) answers with AX = 0 and nothing else
// changed. It is asked again every few ticks for about a second.
constexpr std::uint16_t RefusedRetryTicks = 2;
constexpr int RefusedRetries = 9;

bool Refused(const RegisterBlock& answer, std::uint16_t command) {
  return answer.ax == 0 && answer.dx == SignatureDX && answer.bx == command;
}

}  // namespace

void RunForegroundCommand(Program& program, std::uint16_t command) {
  RegisterBlock answer;
  for (int retries = 0;; ++retries) {
    if (!SendCommand(program.dos, command, answer)) {
      RaiseError(command == Command::Unload ? Error::NotInMemoryUnload : Error::NotInMemory);
    }
    if (!Refused(answer, command)) break;
    // Still busy: nothing was done, and saying so is the answer.
    if (retries == RefusedRetries) {
      RaiseFault(Fault{FaultNumber::LockViolation, FaultLocation::Multiplex});
    }
    program.dos.WaitTicks(RefusedRetryTicks);
  }
  // CX went out as 0; a resident copy that failed while serving the request
  // has shown the error line on our console and puts its exit code there.
  if (answer.cx != 0) EndProgram(program.dos, static_cast<std::uint8_t>(answer.cx));
}

}  // namespace volka
