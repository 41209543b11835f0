#include "capture/profile_writer.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/linux/system/version.h"

namespace volka::capture {
namespace {

constexpr std::uint16_t Neighbour = LastIsaPort + 1;

// `digits` is a minimum width: Hex(5, 2) gives "05". The buffer has room for seven digits and the
// NUL.
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// One line of printable ASCII, blanks collapsed: a line end or a control
// byte in a DMI string must not end the comment it goes into, or the
// profile reader would take the rest for a line of the profile.
std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    // Bytes from 80h up fail one of the two comparisons whether char is signed or not, so they
    // become blanks too.
    if (c > ' ' && c < 0x7F) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      // A blank is added only after a non-blank, so leading ones vanish and "Vendor\r\nfloating"
      // becomes "Vendor floating".
      line += ' ';
    }
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// An ISA card decodes a block of its own, whose registers read different
// values; what reads one steady value over this many neighbouring ports is
// the empty bus. Fewer such ports are no reason to call them empty: a UART
// whose registers mostly read 00h must not make 00h the rest of the bus.
constexpr unsigned EmptyRun = 16;

std::uint8_t FloatingValue(const PortCapture& capture) {
  std::array<unsigned, 256> count{};
  unsigned runLength = 0;
  for (unsigned port = capture.first; port <= capture.last + 1u; ++port) {
    const bool steady = port <= capture.last && HeldStill(capture.Of(static_cast<std::uint16_t>(port)));
    if (steady && runLength > 0 &&
        capture.Of(static_cast<std::uint16_t>(port)).front() ==
            capture.Of(static_cast<std::uint16_t>(port - 1)).front()) {
      ++runLength;
      continue;
    }
    if (runLength >= EmptyRun) count[capture.Of(static_cast<std::uint16_t>(port - 1)).front()] += runLength;
    runLength = steady ? 1 : 0;
  }
  unsigned best = 0xFF;
  for (unsigned value = 0; value < count.size(); ++value) {
    if (count[value] > count[best]) best = value;
  }
  return static_cast<std::uint8_t>(best);
}

// 0400h reads as 0000h does: both read, both steady, the same value.
bool NeighbourAliases(const PortCapture& capture) {
  // Index 0 of `values` is port 0000h only when the range starts there.
  if (capture.first != 0) return false;
  const auto& low = capture.Of(0);
  // front() needs a read of 0400h; ProfileLines checks that `neighbour` is not empty before it
  // calls.
  return HeldStill(low) && HeldStill(capture.neighbour) && low.front() == capture.neighbour.front();
}

// What a port's line would hold: its value, or all its reads; empty when it
// needs no line.
std::vector<std::uint8_t> LineValues(const std::vector<std::uint8_t>& reads,
                                     std::uint8_t floating) {
  if (!HeldStill(reads)) return reads;
  if (reads.front() == floating) return {};
  return {reads.front()};
}

std::string Line(unsigned first, unsigned last, const std::vector<std::uint8_t>& values) {
  std::string line = values.size() == 1 ? "port " : "cycle ";
  line += Hex(first, 3);
  if (last != first) line += "-" + Hex(last, 3);
  for (const std::uint8_t value : values) line += " " + Hex(value, 2);
  return line;
}

std::string RangeText(const PortCapture& capture) {
  std::string text = "Ports " + Hex(capture.first, 4) + "h.." + Hex(capture.last, 4) + "h";
  if (!capture.neighbour.empty()) text += " and " + Hex(Neighbour, 4) + "h";
  return text;
}

}  // namespace

std::vector<std::string> ProfileLines(const PortCapture& capture) {
  const std::uint8_t floating = FloatingValue(capture);
  std::vector<std::string> lines = {"floating " + Hex(floating, 2)};
  const bool ownNeighbour = !capture.neighbour.empty() && !NeighbourAliases(capture);
  if (ownNeighbour) lines.push_back("alias off");
  // What was read; the rest of the bus is no capture's, and volka says so
  // when a survey reaches it.
  const unsigned lastRead = capture.neighbour.empty() ? capture.last : Neighbour;
  lines.push_back("captured " + Hex(capture.first, 3) +
                  (lastRead != capture.first ? "-" + Hex(lastRead, 3) : ""));

  unsigned runFirst = 0;
  std::vector<std::uint8_t> runValues;
  for (unsigned port = capture.first; port <= capture.last + 1u; ++port) {
    const std::vector<std::uint8_t> values =
        port <= capture.last ? LineValues(capture.Of(static_cast<std::uint16_t>(port)), floating)
                             : std::vector<std::uint8_t>{};
    if (!runValues.empty() && values == runValues) continue;
    if (!runValues.empty()) lines.push_back(Line(runFirst, port - 1, runValues));
    runFirst = port;
    runValues = values;
  }
  if (ownNeighbour) {
    const auto values = LineValues(capture.neighbour, floating);
    if (!values.empty()) lines.push_back(Line(Neighbour, Neighbour, values));
  }
  return lines;
}

std::string ProfileText(const PortCapture& capture, const CaptureContext& context) {
  std::string text;
  text += "# A capture of a machine's I/O ports by volka-capture ";
  text += gnulinux::PackageVersion;
  text += ".\n# " + RangeText(capture) + ", each read " + std::to_string(capture.reads) +
          (capture.reads == 1 ? " time" : " times") + " in a row, on " + OneLine(context.when) +
          ".\n";
  text += "# Kernel: " + OneLine(context.kernel) + "\n";
  text += "# Machine: " + OneLine(context.machine) + "\n";
  text +=
      "# A port that read one value every time has a `port` line, unless that\n"
      "# is the floating value; a port whose value changed has a `cycle` of the\n"
      "# reads seen, in order: what the capture saw, not the device's real\n"
      "# sequence.\n\n";
  for (const std::string& line : ProfileLines(capture)) text += line + "\n";
  return text;
}

}  // namespace volka::capture
