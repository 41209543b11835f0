#include "platform/host/reference_pc.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/host/profile_reader.h"
#include "platform/host/simulated_ports.h"

namespace volka::host {
namespace {

PortSpace ReferencePc() { return ReadProfile(ReferencePcProfile(), "/", DosPersonality{}).ports; }

// A FREE survey of 0200h..03FFh on a freshly started reference PC: methods 0
// and 1 read a port and the one above it, 2 and 3 the same port twice; 0 and
// 2 call it free when both bytes are FFh, 1 and 3 when they are equal.
int FreeCount(int method) {
  SimulatedPorts ports(ReferencePc());
  int free = 0;
  for (std::uint16_t port = 0x200; port <= 0x3FF; ++port) {
    const std::uint8_t first = ports.In(port);
    const std::uint8_t second = ports.In(method < 2 ? static_cast<std::uint16_t>(port + 1) : port);
    const bool looksFree = method % 2 == 0 ? first == 0xFF && second == 0xFF : first == second;
    if (looksFree) ++free;
  }
  return free;
}

TEST(ReferencePcTest, TheFourMethodsFindDifferentFreePorts) {
  const std::array<int, 4> counts = {FreeCount(0), FreeCount(1), FreeCount(2), FreeCount(3)};
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      EXPECT_NE(counts[a], counts[b])
          << "M" << a << " and M" << b << " of " << testing::PrintToString(counts);
    }
  }
}

TEST(ReferencePcTest, CountersAndStatusBitsChangeBetweenReads) {
  SimulatedPorts ports(ReferencePc());
  for (const std::uint16_t port : std::array<std::uint16_t, 6>{0x40, 0x41, 0x42, 0x61, 0x201, 0x3DA}) {
    const std::uint8_t first = ports.In(port);
    EXPECT_NE(first, ports.In(port)) << std::hex << port;
  }
}

TEST(ReferencePcTest, IsADos622MachineWithExpandedMemory) {
  const DosPersonality dos = ReadProfile(ReferencePcProfile(), "/", DosPersonality{}).dos;
  EXPECT_EQ(dos.dosMajor, 6);
  EXPECT_EQ(dos.dosMinor, 22);
  EXPECT_EQ(dos.emsFreePages, 1024);
}

}  // namespace
}  // namespace volka::host
