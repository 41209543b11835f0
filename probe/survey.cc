#include "probe/survey.h"

#include <array>
#include <cstring>
#include <string_view>

#include "probe/probe.h"
#include "shell/console_output.h"
#include "shell/fixed_hex.h"

namespace volka {

namespace {

// A survey line is written in place, piece by piece: no allocation, and no
// call of the C library, as the pieces are literals, whose copies the
// compiler writes out, and a few hex digits. Each returns the new end.
template <std::size_t N>
char* Put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

char* Put(char* at, const HexText& hex) {
  const std::string_view digits = hex.View();
  std::memcpy(at, digits.data(), digits.size());
  return at + digits.size();
}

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
  std::array<char, 64> line;  // the longest verdict line has 43 bytes
  char* at = Put(line.data(), "I/O port $");
  at = Put(at, FixedHex(port, 4));
  at = PortLooksFree(program, first, second) ? Put(at, " is probably free ($")
                                             : Put(at, " is probably NOT free ($");
  at = Put(at, FixedHex(second, 2));
  at = Put(at, FixedHex(first, 2));
  at = Put(at, ")");
  StdOutLine(program.dos, std::string_view(line.data(), static_cast<std::size_t>(at - line.data())));
}

}  // namespace volka
