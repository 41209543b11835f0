#include "resident/resident_loop.h"

#include <algorithm>
#include <optional>
#include <string>

#include "resident/current_time_text.h"
#include "resident/sample_pass.h"
#include "resident/serve_request.h"
#include "resident/unload_resident.h"
#include "shell/console_output.h"
#include "shell/error_handler.h"

namespace volka {

namespace {

// Ending the copy here would lose every result gathered so far, while the
// requester would still end with 0: tell the requester instead.
void ShowRequestFailure(Program& program, const Failure& failure) {
  ScreenWrite(program.dos, ErrorLine(failure.number, failure.location));
  // The requester sends CX = 0 and ends with CX when it comes back otherwise.
  program.dos.RequestRegisters().cx = ExitCodeFor(failure.number);
}

NextStep ServeRequestKeepingResults(Program& program, std::uint16_t command) {
  NextStep next = NextStep::Sleep;
  if (const std::optional<Failure> failure =
          CatchFailure([&] { next = ServeRequest(program, command); })) {
    ShowRequestFailure(program, *failure);
  }
  return next;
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
      // An unload is no request's work: a failure of it ends the copy.
      // Held by a program loaded later, the copy goes on as it was.
      if (ServeRequestKeepingResults(program, dos.RequestRegisters().bx) == NextStep::Unload) {
        UnloadResident(program);
      }
    } else if (reason == WakeKind::Timer) {
      SamplePass(program);
    }
    dos.SleepUntilWake();
  }
}

}  // namespace volka
