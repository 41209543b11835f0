#include "resident/write_report.h"

#include <string>

#include "shell/console_output.h"
#include "shell/fixed_hex.h"

namespace volka {

namespace {

// Closes the report when the writing ends, also when a write faults: the
// resident copy may not sleep with a file open.
class OpenReport {
 public:
  OpenReport(Platform& dos, std::string_view name)
      : dos_(dos), handle_(dos.CreateTextFile(name)) {}
  ~OpenReport() { dos_.CloseFile(handle_); }
  OpenReport(const OpenReport&) = delete;
  OpenReport& operator=(const OpenReport&) = delete;

  std::uint16_t Handle() const { return handle_; }

 private:
  Platform& dos_;
  std::uint16_t handle_;
};

std::string_view StateText(std::int16_t state) {
  switch (state) {
    case PortState::SeenInUse: return " is probably NOT free";
    case PortState::AlwaysFree: return " is probably free";
    default: return " has not been tested YET: how did you get here ? ;-)";
  }
}

}  // namespace

void WriteReport(Program& program, std::int16_t firstPort, std::int16_t lastPort,
                 std::string_view fileName) {
  Platform& dos = program.dos;
  const PortState& state = program.resident.portState;
  OpenReport report(dos, fileName);
  std::string line;
  const int last = lastPort;
  for (int port = firstPort; port <= last; ++port) {
    if (!PortState::Covers(port)) continue;
    line = "I/O port $";
    line += FixedHex(static_cast<std::int16_t>(port), 4);
    line += StateText(state[port]);
    line += "\r\n";
    dos.WriteHandle(report.Handle(), line);
    ScreenLine(dos, std::string_view(line).substr(0, line.size() - 2));
  }
}

}  // namespace volka
