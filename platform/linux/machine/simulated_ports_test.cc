/*
 * Pins down what a read of a simulated port gives: the bytes of the range that covers it, in turn
 * and round again, or the space's floating value when no range does. In moves a port's cycle on,
 * so the order of reads is part of what is checked, and no test shares its ports with another.
 */
#include "platform/linux/machine/simulated_ports.h"

#include <gtest/gtest.h>

#include <vector>

namespace volka::gnulinux {
namespace {

std::vector<std::uint8_t> ReadTimes(SimulatedPorts& ports, std::uint16_t port, int times) {
  std::vector<std::uint8_t> values;
  for (int i = 0; i < times; ++i) values.push_back(ports.In(port));
  return values;
}

TEST(SimulatedPortsTest, FixedBytesAndTheFloatingBus) {
  SimulatedPorts ports(PortSpace{0x7E, true, {{0x300, 0x303, {0x00}}, {0x3F8, 0x3F8, {0x42}}}});
  EXPECT_EQ(ports.In(0x3F8), 0x42);
  EXPECT_EQ(ports.In(0x3F8), 0x42);
  EXPECT_EQ(ports.In(0x300), 0x00);
  EXPECT_EQ(ports.In(0x303), 0x00);
  EXPECT_EQ(ports.In(0x304), 0x7E);
  EXPECT_EQ(ports.In(0x0000), 0x7E);
  // A default PortSpace defines no range and floats at FFh.
  EXPECT_EQ(SimulatedPorts(PortSpace{}).In(0x200), 0xFF);
}

TEST(SimulatedPortsTest, CyclesMoveOnAtEachReadAndEachPortKeepsItsOwnPlace) {
  SimulatedPorts ports(PortSpace{0xFF, true, {{0x40, 0x41, {1, 2, 3}}}});
  EXPECT_EQ(ReadTimes(ports, 0x40, 4), (std::vector<std::uint8_t>{1, 2, 3, 1}));
  EXPECT_EQ(ReadTimes(ports, 0x41, 2), (std::vector<std::uint8_t>{1, 2}));
  // Reads of 40h gave 1, 2, 3, 1, so 2 is next; the two reads of 41h in between did not move it.
  EXPECT_EQ(ports.In(0x40), 2);
  EXPECT_EQ(ports.In(0x41), 3);
}

TEST(SimulatedPortsTest, TenBitAliasing) {
  const std::vector<PortDefinition> definitions = {
      {0x3F8, 0x3F8, {0x42}}, {0x7FC, 0x7FC, {0x11}}, {0x000, 0x000, {0x99}}};
  struct Case {
    bool aliasing;
    std::uint16_t port;
    std::uint8_t expected;
  };
  // Aliasing keeps the low ten bits: 7F8h and FFF8h become 3F8h, 400h becomes 0. 7FCh would become
  // 3FCh, which nothing defines.
  const Case cases[] = {
      {true, 0x7F8, 0x42},  {true, 0xFFF8, 0x42}, {true, 0x400, 0x99},
      {true, 0x7FC, 0x11},  // a port of its own beats its alias
      {true, 0x3FC, 0xFF},  // aliasing goes down, never up
      {false, 0x7F8, 0xFF}, {false, 0x400, 0xFF}, {false, 0x7FC, 0x11},
  };
  for (const Case& c : cases) {
    SimulatedPorts ports(PortSpace{0xFF, c.aliasing, definitions});
    EXPECT_EQ(ports.In(c.port), c.expected) << std::hex << c.port << " aliasing " << c.aliasing;
  }
}

TEST(SimulatedPortsTest, AnAliasIsTheSameRegisterAndSharesItsCycle) {
  SimulatedPorts ports(PortSpace{0xFF, true, {{0x3DA, 0x3DA, {0x00, 0x09}}}});
  EXPECT_EQ(ports.In(0x3DA), 0x00);
  // 7DAh & 3FFh is 3DAh, so this takes the second byte and the next read wraps to the first.
  EXPECT_EQ(ports.In(0x7DA), 0x09);
  EXPECT_EQ(ports.In(0x3DA), 0x00);
}

}  // namespace
}  // namespace volka::gnulinux
