#include "probe/survey.h"

#include <array>
#include <cstring>
#include <string_view>

#include "probe/probe.h"
#include "shell/console_output.h"
#include "shell/fixed_hex.h"

namespace volka {

namespace {

class LineBuilder {
 public:
  LineBuilder& operator<<(std::string_view text) {
    std::memcpy(buffer_.data() + length_, text.data(), text.size());
    length_ += text.size();
    return *this;
  }
  std::string_view View() const { return {buffer_.data(), length_}; }

 private:
  std::array<char, 64> buffer_;  // the longest verdict line has 43 bytes
  std::size_t length_ = 0;
};

}  // namespace

void SurveyPorts(Program& program, std::int16_t method, std::int16_t firstPort,
                 std::int16_t lastPort, SurveyKind kind) {
  program.resident.probeMethod = method;
  const int last = lastPort;
  for (int port = firstPort; port <= last; ++port) {
    std::int16_t first = 0, second = 0;
    ProbePort(program, static_cast<std::uint16_t>(port), first, second);
    bool report = true;
    if (kind == SurveyKind::FreePorts) report = PortLooksFree(program, first, second) != 0;
    if (kind == SurveyKind::UsedPorts) report = PortLooksFree(program, first, second) == 0;
    if (report) PrintPortVerdict(program, static_cast<std::int16_t>(port), first, second);
  }
}

void PrintPortVerdict(Program& program, std::int16_t port, std::int16_t first,
                      std::int16_t second) {
  LineBuilder line;
  line << "I/O port $" << FixedHex(port, 4);
  line << (PortLooksFree(program, first, second) ? " is probably free ($"
                                                 : " is probably NOT free ($");
  line << FixedHex(second, 2) << FixedHex(first, 2) << ")";
  StdOutLine(program.dos, line.View());
}

}  // namespace volka
