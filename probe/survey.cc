#include "probe/survey.h"

#include <array>
#include <cstring>
#include <string_view>

#include "probe/probe.h"
#include "shell/console_output.h"
#include "shell/fixed_hex.h"

namespace volka {

namespace {

// A survey line is written in place, piece by piece, CR LF included: no
// allocation, no second copy, and no call of the C library, as every copy
// has a size the compiler knows and writes out. Each returns the new end.
template <std::size_t N>
char* Put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// All of the text's room is copied, the digits and what follows them; the
// next piece writes over the rest. The line's buffer leaves room for that.
char* Put(char* at, const HexText& hex) {
  std::memcpy(at, hex.View().data(), HexText::Capacity);
  return at + hex.View().size();
}

// Inline into the survey's loop, which writes a line a port.
[[gnu::always_inline]] inline void WriteVerdict(Program& program, std::int16_t port,
                                                std::int16_t first, std::int16_t second) {
  // At most 49 bytes with the CR LF (a byte given as four digits), and a
  // hex text's copy ends by byte 58.
  std::array<char, 64> line;
  char* at = Put(line.data(), "I/O port $");
  at = Put(at, FixedHex(port, 4));
  at = PortLooksFree(program, first, second) ? Put(at, " is probably free ($")
                                             : Put(at, " is probably NOT free ($");
  at = Put(at, FixedHex(second, 2));
  at = Put(at, FixedHex(first, 2));
  at = Put(at, ")\r\n");
  StdOut(program.dos, std::string_view(line.data(), static_cast<std::size_t>(at - line.data())));
}

}  // namespace

// Hot, as the platform's port read and write are: the code that runs once
// a port then shares one page, and an emulated PC pays for every page of
// code it runs.
[[gnu::hot]] void SurveyPorts(Program& program, std::int16_t method, std::int16_t firstPort,
                              std::int16_t lastPort, SurveyKind kind) {
  program.resident.probeMethod = method;
  const int last = lastPort;
  for (int port = firstPort; port <= last; ++port) {
    std::int16_t first = 0, second = 0;
    ProbePort(program, static_cast<std::uint16_t>(port), first, second);
    bool report = true;
    if (kind == SurveyKind::FreePorts) report = PortLooksFree(program, first, second) != 0;
    if (kind == SurveyKind::UsedPorts) report = PortLooksFree(program, first, second) == 0;
    if (report) WriteVerdict(program, static_cast<std::int16_t>(port), first, second);
  }
}

void PrintPortVerdict(Program& program, std::int16_t port, std::int16_t first,
                      std::int16_t second) {
  WriteVerdict(program, port, first, second);
}

}  // namespace volka
