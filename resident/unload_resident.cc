#include "resident/unload_resident.h"

#include "shell/console_output.h"
#include "shell/error_handler.h"
#include "shell/identity.h"
#include "shell/raise_error.h"

namespace volka {

void UnloadResident(Program& program) {
  Platform& dos = program.dos;

  ScreenWrite(dos, "Uninstalling ");
  ScreenWrite(dos, Title);
  ScreenLine(dos, "...");

  std::int16_t& attempts = program.resident.unloadAttempts;
  attempts = 0;
  dos.SetTimerWake(UnloadRetryTicks);
  while (attempts < UnloadAttempts) {
    dos.SleepUntilWake();  // the UNLOAD requester gets its answer here
    if (dos.CanRemoveNow()) {
      dos.DisarmTimerWake();
      dos.EndResident();
      EndProgram(dos, ExitCodeFor(100));
    }
    ++attempts;  // a request at this wake stays unanswered
  }
  dos.DisarmTimerWake();
  dos.Beep();
  dos.EndResident();  // the swap area goes; the service's kernel stays, inert
  EndProgram(dos, ExitCodeFor(Error::UnloadFailed));
}

}  // namespace volka
