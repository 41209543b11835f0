/*
 * Collects the raw reads of a port range, one vector of reads for each port, so a port's reads sit
 * at index port - first.
 */
#include "capture/port_capture.h"

#include <algorithm>

namespace volka::capture {
namespace {

std::vector<std::uint8_t> ReadsOf(gnulinux::PortBackend& ports, std::uint16_t port, int reads) {
  std::vector<std::uint8_t> values(static_cast<std::size_t>(reads));
  for (std::uint8_t& value : values) value = ports.In(port);
  return values;
}

}  // namespace

PortCapture CapturePorts(gnulinux::PortBackend& ports, const CaptureOptions& options) {
  PortCapture capture{options.first, options.last, options.reads, {}, {}};
  // The counter is wider than 16 bits, so stepping past `last` cannot wrap to 0.
  for (unsigned port = options.first; port <= options.last; ++port) {
    capture.values.push_back(ReadsOf(ports, static_cast<std::uint16_t>(port), options.reads));
  }
  if (options.last == LastIsaPort)
    capture.neighbour = ReadsOf(ports, LastIsaPort + 1, options.reads);
  return capture;
}

bool HeldStill(const std::vector<std::uint8_t>& reads) {
  // An empty vector counts as held still: all_of is true without reaching front().
  return std::all_of(reads.begin(), reads.end(),
                     [&](std::uint8_t value) { return value == reads.front(); });
}

}  // namespace volka::capture
