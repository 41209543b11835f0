/*
 * Calls SamplePass directly, without installing anything, and checks the PortState entries and the
 * port reads it leaves. Sampler holds a platform double and a Program built on it; a test sets
 * port values, runs one or more passes and looks at the states. The states carry over from pass to
 * pass, which the tests of lasting verdicts rely on.
 */
#include "resident/sample_pass.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/double/test_double.h"

namespace volka {
namespace {

// A resident copy sampling first..last with `method`.
struct Sampler {
  Sampler(std::int16_t method, std::int16_t first, std::int16_t last) {
    program.resident.probeMethod = method;
    program.resident.settings.firstPort = first;
    program.resident.settings.lastPort = last;
  }
  std::int16_t State(int port) const { return program.resident.portState[port]; }

  // Must stay above program, which is built from it: members are initialised in the order of
  // declaration.
  TestDouble dos;
  Program program{dos};
};

TEST(SamplePassTest, TransitionTable) {
  struct Case {
    std::int16_t before;
    bool free;
    std::int16_t after;
  };
  const Case cases[] = {
      {PortState::NotTested, true, PortState::AlwaysFree},
      {PortState::NotTested, false, PortState::SeenInUse},
      {PortState::SeenInUse, true, PortState::SeenInUse},
      {PortState::SeenInUse, false, PortState::SeenInUse},
      {PortState::AlwaysFree, true, PortState::AlwaysFree},
      {PortState::AlwaysFree, false, PortState::SeenInUse},
  };
  for (const Case& c : cases) {
    Sampler sampler(2, 0x300, 0x300);  // method 2: free when the port reads FFh twice
    sampler.dos.SetPort(0x300, c.free ? 0xFF : 0x00);
    // Presets the entry, so that one pass shows one transition.
    sampler.program.resident.portState[0x300] = c.before;
    SamplePass(sampler.program);
    EXPECT_EQ(sampler.State(0x300), c.after) << c.before << (c.free ? " free" : " used");
  }
}

TEST(SamplePassTest, UsedOnceStaysUsedAndPortsOutsideStayUntested) {
  Sampler sampler(3, 0x300, 0x302);
  // Two reads a pass: 7 7, then 7 8, then 8 8 twice. Only the unequal pair counts as used, and the
  // equal pairs after it do not undo that.
  sampler.dos.SetPortSequence(0x301, {7, 7, 7, 8, 8, 8, 8, 8});  // changes in the second pass only
  sampler.dos.SetPort(0x302, 0x00);
  for (int pass = 0; pass < 4; ++pass) SamplePass(sampler.program);
  EXPECT_EQ(sampler.State(0x300), PortState::AlwaysFree);
  EXPECT_EQ(sampler.State(0x301), PortState::SeenInUse);
  EXPECT_EQ(sampler.State(0x302), PortState::AlwaysFree);  // M3: equal bytes are free
  EXPECT_EQ(sampler.State(0x2FF), PortState::NotTested);
  EXPECT_EQ(sampler.State(0x303), PortState::NotTested);
}

// Method 0 reads a port and the one above it, so the range is overrun by one read: $3FF is
// followed by $400. Method 2 stays on the port itself.
TEST(SamplePassTest, ReadsTheRangeInOrderWithTheFixedMethod) {
  Sampler neighbours(0, 0x3FD, 0x3FF);
  SamplePass(neighbours.program);
  EXPECT_EQ(neighbours.dos.PortReads(),
            (std::vector<std::uint16_t>{0x3FD, 0x3FE, 0x3FE, 0x3FF, 0x3FF, 0x400}));

  Sampler twice(2, 0x220, 0x221);
  SamplePass(twice.program);
  EXPECT_EQ(twice.dos.PortReads(), (std::vector<std::uint16_t>{0x220, 0x220, 0x221, 0x221}));
  EXPECT_EQ(twice.dos.Screen(), "");
}

TEST(SamplePassTest, RangePastTheTableSamplesOnlyWhatTheTableHolds) {
  // Sixteen ports are asked for, but the table ends at $3FF: the ports from $400 on are skipped
  // without a read.
  Sampler sampler(2, 0x3FE, 0x40D);
  sampler.dos.SetPort(0x3FF, 0x00);
  SamplePass(sampler.program);
  EXPECT_EQ(sampler.dos.PortReads(), (std::vector<std::uint16_t>{0x3FE, 0x3FE, 0x3FF, 0x3FF}));
  EXPECT_EQ(sampler.State(0x3FE), PortState::AlwaysFree);
  EXPECT_EQ(sampler.State(0x3FF), PortState::SeenInUse);
}

}  // namespace
}  // namespace volka
