// What a capture reads: each port of the range several times in a row.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/capture_options.h"
#include "platform/linux/machine/machine.h"

namespace volka::capture {

struct PortCapture {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  int reads = 0;
  // The reads of each port from `first` to `last`, in the order made.
  std::vector<std::vector<std::uint8_t>> values;
  // The reads of 0400h, when the range reaches 03FFh; else empty.
  std::vector<std::uint8_t> neighbour;

  const std::vector<std::uint8_t>& Of(std::uint16_t port) const { return values[port - first]; }
};

// Reads port after port, ascending, `options.reads` times each before the
// next; 0400h last. A port fault passes through.
PortCapture CapturePorts(gnulinux::PortBackend& ports, const CaptureOptions& options);

// True when every read gave the first one's value.
bool HeldStill(const std::vector<std::uint8_t>& reads);

}  // namespace volka::capture
