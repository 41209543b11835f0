#include "platform/linux/machine/reference_pc.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/linux/machine/profile_reader.h"
#include "platform/linux/machine/simulated_ports.h"
#include "probe/probe_methods.h"

namespace volka::gnulinux {
namespace {

PortSpace ReferencePc() { return ReadProfile(ReferencePcProfile(), "/", DosPersonality{}).ports; }

// A FREE survey of 0200h..03FFh on a freshly started reference PC, by the
// reads and the free test of one row of the method table.
int FreeCount(const ProbeMethodRow& method) {
  SimulatedPorts ports(ReferencePc());
  int free = 0;
  for (std::uint16_t port = 0x200; port <= 0x3FF; ++port) {
    const std::uint8_t first = ports.In(port);
    const std::uint8_t second = ports.In(SecondPort(method.secondRead, port));
    if (BytesLookFree(method.freeWhen, first, second)) ++free;
  }
  return free;
}

// The reference PC is worth something to a test only if the choice of a
// method shows in what it finds.
TEST(ReferencePcTest, EveryMethodFindsADifferentNumberOfFreePorts) {
  std::vector<int> counts;
  for (const ProbeMethodRow& method : ProbeMethods) counts.push_back(FreeCount(method));
  for (std::size_t a = 0; a < counts.size(); ++a) {
    for (std::size_t b = a + 1; b < counts.size(); ++b) {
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
}  // namespace volka::gnulinux
