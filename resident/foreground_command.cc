#include "resident/foreground_command.h"

#include "resident/send_command.h"
#include "shell/raise_error.h"

namespace volka {

void RunForegroundCommand(Program& program, std::uint16_t command) {
  RegisterBlock answer;
  if (!SendCommand(program.dos, command, answer)) {
    RaiseError(command == Command::Unload ? Error::NotInMemoryUnload : Error::NotInMemory);
  }
  // CX went out as 0; a resident copy that failed while serving the request
  // has shown the error line on our console and puts its exit code there.
  if (answer.cx != 0) EndProgram(program.dos, static_cast<std::uint8_t>(answer.cx));
}

}  // namespace volka
