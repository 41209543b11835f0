#include "resident/write_report.h"

#include <optional>
#include <string>

#include "shell/console_output.h"
#include "shell/error_handler.h"
#include "shell/fixed_hex.h"

namespace volka {

namespace {

std::string_view StateText(std::int16_t state) {
  switch (state) {
    case PortState::SeenInUse: return " is probably NOT free";
    case PortState::AlwaysFree: return " is probably free";
    default: return " has not been tested YET: how did you get here ? ;-)";
  }
}

void WriteLines(Program& program, std::uint16_t report, std::int16_t firstPort,
                std::int16_t lastPort) {
  Platform& dos = program.dos;
  const PortState& state = program.resident.portState;
  std::string line;
  const int last = lastPort;
  for (int port = firstPort; port <= last; ++port) {
    if (!PortState::Covers(port)) continue;
    line = "I/O port $";
    line += FixedHex(static_cast<std::int16_t>(port), 4);
    line += StateText(state[port]);
    line += "\r\n";
    dos.WriteHandle(report, line);
    ScreenLine(dos, std::string_view(line).substr(0, line.size() - 2));
  }
}

}  // namespace

void WriteReport(Program& program, std::int16_t firstPort, std::int16_t lastPort,
                 std::string_view fileName) {
  Platform& dos = program.dos;
  const std::uint16_t report = dos.CreateTextFile(fileName);
  // Closed here, also when a write fails: the resident copy lives on after
  // a failed report and may not sleep with a file open, and on DOS a
  // handle left open is lost to the whole machine.
  const std::optional<Failure> failure =
      CatchFailure([&] { WriteLines(program, report, firstPort, lastPort); });
  dos.CloseFile(report);
  if (!failure) return;
  // A cut report must not stand where the whole one was: REPORT has moved
  // the last whole report to VOLKA.BAK, and the next REPORT would move the
  // cut one over it. The report's own fault is the one to tell; one of the
  // removal (the file taken away meanwhile) adds nothing to it.
  (void)CatchFailure([&] { dos.DeleteFile(fileName); });
  RaiseFailure(*failure);
}

}  // namespace volka
