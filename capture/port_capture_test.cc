/*
 * Runs CapturePorts on simulated ports wrapped in a log, so the order of the reads is checked as
 * well as their values. A fault can be planted at one port to see where the capture stops.
 * HeldStill needs no ports and gets literal vectors.
 */
#include "capture/port_capture.h"

#include <gtest/gtest.h>

#include "platform/linux/machine/simulated_ports.h"
#include "test_support/fault.h"

namespace volka::capture {
namespace {

// Simulated ports that log every read and can fault at one port.
class LoggingPorts final : public gnulinux::PortBackend {
 public:
  explicit LoggingPorts(gnulinux::PortSpace space) : ports_(space) {}
  std::uint8_t In(std::uint16_t port) override {
    // Thrown before the log entry, so a port that faults does not show up in `reads`.
    if (port == faultAt) throw Fault{FaultNumber::NotOffered, port};
    reads.push_back(port);
    return ports_.In(port);
  }
  void EnsureAccess() override {}

  std::vector<std::uint16_t> reads;
  // Compared as an int, -1 equals no 16-bit port, so nothing faults until a test sets this.
  int faultAt = -1;

 private:
  gnulinux::SimulatedPorts ports_;
};

TEST(PortCaptureTest, EachPortIsReadNTimesInARowAscending) {
  LoggingPorts ports(gnulinux::PortSpace{0xFF, true, {{0x301, 0x301, {1, 2, 3}}}});
  const PortCapture capture = CapturePorts(ports, {0x300, 0x302, 3});
  EXPECT_EQ(ports.reads, (std::vector<std::uint16_t>{0x300, 0x300, 0x300, 0x301, 0x301, 0x301,
                                                     0x302, 0x302, 0x302}));
  using Reads = std::vector<std::uint8_t>;
  EXPECT_EQ(capture.values,
            (std::vector<Reads>{{0xFF, 0xFF, 0xFF}, {1, 2, 3}, {0xFF, 0xFF, 0xFF}}));
  EXPECT_TRUE(capture.neighbour.empty());
}

TEST(PortCaptureTest, ARangeThatReaches03FFhReads0400hLast) {
  LoggingPorts ports(gnulinux::PortSpace{0xFF, false, {{0x400, 0x400, {0x55}}}});
  // 3FFh is both first and last here: one port, yet 0400h is still read after it, as many times.
  const PortCapture capture = CapturePorts(ports, {0x3FF, 0x3FF, 2});
  EXPECT_EQ(ports.reads, (std::vector<std::uint16_t>{0x3FF, 0x3FF, 0x400, 0x400}));
  EXPECT_EQ(capture.neighbour, (std::vector<std::uint8_t>{0x55, 0x55}));
}

TEST(PortCaptureTest, AFaultStopsTheCaptureAtItsPort) {
  LoggingPorts ports(gnulinux::PortSpace{});
  ports.faultAt = 0x302;
  EXPECT_EQ(FaultOf([&] {
              CapturePorts(ports, {0x300, 0x3FF, 1});
            }),
            (Fault{FaultNumber::NotOffered, 0x302u}));
  // The exception also skips the read of 0400h, although the range reaches 3FFh.
  EXPECT_EQ(ports.reads, (std::vector<std::uint16_t>{0x300, 0x301}));
}

TEST(PortCaptureTest, HeldStill) {
  EXPECT_TRUE(HeldStill({7}));
  EXPECT_TRUE(HeldStill({7, 7, 7}));
  EXPECT_FALSE(HeldStill({7, 7, 8}));
  EXPECT_FALSE(HeldStill({8, 7, 7}));
}

}  // namespace
}  // namespace volka::capture
