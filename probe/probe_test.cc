/*
 * Checks ProbePort and PortLooksFree, which both take their rule from the row picked by
 * program.resident.probeMethod, on a test double that logs port reads. The probing tests compare
 * the order of the reads and the byte each output receives. The verdict tests pass the bytes in
 * directly, so no port is involved. The last test expects the same fault from both functions.
 */
#include "probe/probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/double/test_double.h"
#include "probe/probe_methods.h"
#include "test_support/fault.h"

namespace volka {
namespace {

TEST(ProbePortTest, EachMethodReadsItsTwoPortsInOrder) {
  struct Case {
    std::int16_t method;
    std::uint16_t port;
    std::vector<std::uint16_t> reads;
  };
  const Case cases[] = {
      {0, 0x300, {0x300, 0x301}}, {1, 0x300, {0x300, 0x301}},
      {2, 0x300, {0x300, 0x300}}, {3, 0x300, {0x300, 0x300}},
      // Not reduced to ten bits: the neighbour of 03FFh is 0400h.
      {0, 0x3FF, {0x3FF, 0x400}}, {1, 0x3FF, {0x3FF, 0x400}},
      {0, 0xFFFF, {0xFFFF, 0x0000}},
  };
  for (const Case& c : cases) {
    // A fresh double for each case, so that its read log holds this case's two reads and nothing
    // earlier.
    TestDouble dos;
    Program program(dos);
    program.resident.probeMethod = c.method;
    std::int16_t first = -1, second = -1;
    ProbePort(program, c.port, first, second);
    EXPECT_EQ(dos.PortReads(), c.reads) << "M" << c.method << " port " << c.port;
  }
}

TEST(ProbePortTest, FirstByteIsTheFirstRead) {
  TestDouble dos;
  // Two different values from one port show which read filled which output: M3 reads 0201h twice,
  // so F0h must land in first and F1h in second.
  dos.SetPortSequence(0x201, {0xF0, 0xF1});
  dos.SetPort(0x378, 0x12);
  dos.SetPort(0x379, 0x34);
  Program program(dos);
  std::int16_t first = 0, second = 0;
  program.resident.probeMethod = 3;
  ProbePort(program, 0x201, first, second);
  EXPECT_EQ(first, 0xF0);
  EXPECT_EQ(second, 0xF1);
  program.resident.probeMethod = 0;
  ProbePort(program, 0x378, first, second);
  EXPECT_EQ(first, 0x12);
  EXPECT_EQ(second, 0x34);
}

TEST(PortLooksFreeTest, VerdictTable) {
  struct Case {
    std::int16_t first, second;
    std::int16_t free[4];  // under M0..M3
  };
  static_assert(std::size(Case{}.free) == std::size(ProbeMethods), "a verdict for every method");
  // Equal bytes other than FFh separate the rules: 5Ah,5Ah is free under M1 and M3, which compare
  // the bytes, but used under M0 and M2, which want FFh twice.
  const Case cases[] = {
      {0xFF, 0xFF, {-1, -1, -1, -1}},
      {0x00, 0x00, {0, -1, 0, -1}},
      {0xFF, 0xFE, {0, 0, 0, 0}},
      {0xFE, 0xFF, {0, 0, 0, 0}},
      {0xF0, 0xF1, {0, 0, 0, 0}},
      {0x5A, 0x5A, {0, -1, 0, -1}},
  };
  TestDouble dos;
  Program program(dos);
  for (const Case& c : cases) {
    for (std::int16_t method = 0; method < std::ssize(ProbeMethods); ++method) {
      program.resident.probeMethod = method;
      EXPECT_EQ(PortLooksFree(program, c.first, c.second), c.free[method])
          << "M" << method << " " << c.first << "," << c.second;
    }
  }
  EXPECT_TRUE(dos.PortReads().empty());
}

// A method number no row has stops the program; it never probes or judges
// by some other method.
TEST(ProbeTest, MethodOutsideTheTableIsAFaultOfTheProgram) {
  // One past the last row, below zero, and the largest 16-bit value; -1 becomes location FFFFh in
  // the fault.
  const std::int16_t methods[] = {static_cast<std::int16_t>(std::size(ProbeMethods)), -1,
                                  std::numeric_limits<std::int16_t>::max()};
  for (const std::int16_t method : methods) {
    TestDouble dos;
    Program program(dos);
    program.resident.probeMethod = method;
    std::int16_t first = 0, second = 0;
    const Fault fault{FaultNumber::ProgramFault, static_cast<std::uint16_t>(method)};
    EXPECT_EQ(FaultOf([&] { ProbePort(program, 0x300, first, second); }), fault) << method;
    EXPECT_EQ(FaultOf([&] { PortLooksFree(program, 0xFF, 0xFF); }), fault) << method;
    // The row is looked up before the first PortIn, so a bad number faults with no port touched.
    EXPECT_TRUE(dos.PortReads().empty()) << method;
  }
}

}  // namespace
}  // namespace volka
