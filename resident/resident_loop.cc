#include "resident/resident_loop.h"

#include <algorithm>
#include <new>
#include <string>

#include "resident/current_time_text.h"
#include "resident/sample_pass.h"
#include "resident/serve_request.h"
#include "shell/console_output.h"
#include "shell/error_handler.h"
#include "shell/raise_error.h"

namespace volka {

namespace {

// Ending the copy here would lose every result gathered so far, while the
// requester would still end with 0: tell the requester instead.
void ShowRequestFailure(Program& program, int number, std::uint32_t location) {
  program.servingRequest = false;
  ScreenWrite(program.dos, ErrorLine(number, location));
  // The requester sends CX = 0 and ends with CX when it comes back otherwise.
  program.dos.RequestRegisters().cx = ExitCodeFor(number);
}

void ServeRequestKeepingResults(Program& program, std::uint16_t command) {
  program.servingRequest = true;
  try {
    ServeRequest(program, command);
  } catch (const RaisedError& error) {
    // An unload that has begun no longer serves: its faults end the copy.
    if (!program.servingRequest) throw;
    ShowRequestFailure(program, error.number, 0);
  } catch (const Fault& fault) {
    if (!program.servingRequest) throw;
    ShowRequestFailure(program, fault.number, fault.location);
  } catch (const std::bad_alloc&) {
    if (!program.servingRequest) throw;
    ShowRequestFailure(program, FaultNumber::OutOfMemory, 0);
  }
  program.servingRequest = false;
}

}  // namespace

void ResidentLoop(Program& program) {
  Platform& dos = program.dos;
  const std::string now = CurrentTimeText(dos);
  std::copy_n(now.begin(), program.resident.installTime.size(),
              program.resident.installTime.begin());
  for (;;) {
    const WakeKind reason = dos.WakeReason();
    if (reason == WakeKind::Request) {
      ServeRequestKeepingResults(program, dos.RequestRegisters().bx);
    } else if (reason == WakeKind::Timer) {
      SamplePass(program);
    }
    dos.SleepUntilWake();
  }
}

}  // namespace volka
