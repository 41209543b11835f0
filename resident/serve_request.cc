/*
 * Serves one request inside the resident copy: it fills in the answer registers, then runs the
 * report, reset or status on the requester's console. The answer comes first, so it stands even
 * when the work throws; the caller then adds the exit code in CX.
 */
#include "resident/serve_request.h"

#include <array>
#include <string_view>

#include "resident/current_time_text.h"
#include "resident/send_command.h"
#include "resident/show_settings.h"
#include "resident/write_report.h"
#include "shell/console_output.h"
#include "shell/identity.h"

namespace volka {

namespace {

// Shows one dot for each port cleared, so 16 ports within the table give 16 dots before the
// closing line.
void ResetResults(Program& program) {
  const ResidentSettings& settings = program.resident.settings;
  const int last = settings.lastPort;
  for (int port = settings.firstPort; port <= last; ++port) {
    if (!PortState::Covers(port)) continue;
    program.resident.portState[port] = PortState::NotTested;
    ScreenWrite(program.dos, ".");
  }
  ScreenLine(program.dos, "Reset done!");
}

void ShowStatus(Program& program) {
  const std::array<char, 8>& installTime = program.resident.installTime;
  ShowSettings(program.dos, program.resident.settings, program.swapPath);
  ScreenWrite(program.dos, "Install time       : ");
  // The eight characters have no terminating zero, so the length must be passed along.
  ScreenLine(program.dos, std::string_view(installTime.data(), installTime.size()));
  ScreenWrite(program.dos, "Current time       : ");
  ScreenLine(program.dos, CurrentTimeText(program.dos));
}

}  // namespace

NextStep ServeRequest(Program& program, std::uint16_t command) {
  // With the registers untouched, the sender concludes that nobody answered.
  if (command > Command::Unload) return NextStep::Sleep;  // not ours to answer

  RegisterBlock& answer = program.dos.RequestRegisters();
  answer.ax = SignatureAX;
  answer.dx = SignatureDX;
  answer.bx = AnswerCode;

  const ResidentSettings& settings = program.resident.settings;
  switch (command) {
    case Command::Report:
      // The name the requesting REPORT run has just moved aside.
      WriteReport(program, settings.firstPort, settings.lastPort, ReportFileName);
      break;
    case Command::Reset:
      ResetResults(program);
      break;
    case Command::Status:
      ShowStatus(program);
      break;
    case Command::Unload:
      // Already answered at this point; the caller does the unloading.
      return NextStep::Unload;
    default:
      break;  // the presence check: the answer is all
  }
  return NextStep::Sleep;
}

}  // namespace volka
