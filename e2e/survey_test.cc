// Surveys end to end on a small profile: standard output byte for byte,
// with Linux line ends and nothing else, and what becomes of it when redirected.
#include <cstdio>

#include "e2e/volka_runner.h"
#include "test_support/line_ends.h"

namespace volka::e2e {
namespace {

// Empty ports read FFh. A word 3412h at 300h, a status port at 3DAh whose
// bit 3 toggles from read to read.
constexpr const char* SmallMachine =
    "# a small test machine\n"
    "floating ff\n"
    "port 300 12\n"
    "port 301 34\n"
    "cycle 3da 00 08\n";

std::string Line(int port, bool free, int second, int first) {
  char text[64];
  std::snprintf(text, sizeof text, "I/O port $%04X is probably %s ($%02X%02X)", port,
                free ? "free" : "NOT free", second, first);
  return text + std::string(StdOutLineEnd(Host::Linux));
}

// What M0 finds on the small machine from 200h to 3FFh. The probe of 3D9h
// reads 3DAh once, so the probe of 3DAh starts at the cycle's second value.
std::string FreeAndUsedLines(bool wantFree) {
  std::string lines;
  for (int port = 0x200; port <= 0x3FF; ++port) {
    const bool used =
        port == 0x2FF || port == 0x300 || port == 0x301 || port == 0x3D9 || port == 0x3DA;
    if (used == wantFree) continue;
    const int first = port == 0x300 ? 0x12 : port == 0x301 ? 0x34 : port == 0x3DA ? 0x08 : 0xFF;
    const int second = port == 0x2FF ? 0x12 : port == 0x300 ? 0x34 : port == 0x3D9 ? 0x00 : 0xFF;
    lines += Line(port, !used, second, first);
  }
  return lines;
}

class SurveyTest : public VolkaTest {
 protected:
  SurveyTest() { UseProfile(SmallMachine); }
};

TEST_F(SurveyTest, DirectSurveysWriteTheirLinesOnly) {
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"$300", "4"},
       Line(0x300, false, 0x34, 0x12) + Line(0x301, false, 0xFF, 0x34) +
           Line(0x302, true, 0xFF, 0xFF) + Line(0x303, true, 0xFF, 0xFF)},
      {{"m1", "$301", "2"}, Line(0x301, false, 0xFF, 0x34) + Line(0x302, true, 0xFF, 0xFF)},
      {{"M2", "768", "1"}, Line(0x300, false, 0x12, 0x12)},
      {{"M3", "768", "1"}, Line(0x300, true, 0x12, 0x12)},
      {{"M3", "$3DA", "1"}, Line(0x3DA, false, 0x08, 0x00)},
      {{"$3FF", "2"}, Line(0x3FF, true, 0xFF, 0xFF) + Line(0x400, true, 0xFF, 0xFF)},
  };
  for (const auto& c : cases) {
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.out, c.out) << c.arguments[0] << " " << c.arguments[1];
    EXPECT_EQ(run.err, "") << c.arguments[0];
    EXPECT_EQ(run.exitCode, 0) << c.arguments[0];
  }
}

TEST_F(SurveyTest, FreeAndUsedListTheirPortsOnly) {
  const RunResult free = Run({"FREE"});
  EXPECT_EQ(free.out, FreeAndUsedLines(true));
  EXPECT_EQ(free.err, "");
  EXPECT_EQ(free.exitCode, 0);

  const RunResult used = Run({"used"});
  EXPECT_EQ(used.out, FreeAndUsedLines(false));
  EXPECT_EQ(used.err, "");
  EXPECT_EQ(used.exitCode, 0);
}

TEST_F(SurveyTest, RedirectedOutputHoldsTheVerdictsWhileErrorsStayOnTheConsole) {
  stdoutFile = Cwd("free.txt");
  RunResult run = Run({"FREE"}, StdOut::ToFile);
  EXPECT_EQ(ReadFile(stdoutFile), FreeAndUsedLines(true));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);

  run = Run({"FREE", "300"}, StdOut::ToFile);
  EXPECT_EQ(ReadFile(stdoutFile), "");
  EXPECT_EQ(run.err, ErrorLine("Too many parameters in command line"));
  EXPECT_EQ(run.exitCode, 5);
}

// As a Linux user counts free ports, `volka FREE | grep -c 'FFFF)$'`: each
// line ends with LF, so `$` matches after every verdict.
TEST_F(SurveyTest, LinesOnStandardOutputEndAsLinuxLinesDo) {
  volkaMachine = "pc";
  const RunResult run = Run({"FREE"}, StdOut::Piped);
  ASSERT_EQ(run.exitCode, 0);
  const std::vector<std::string> lines = LinesEndingWith(run.out, "\n");
  ASSERT_GT(lines.size(), 100u);
  ASSERT_TRUE(run.out.ends_with("\n"));
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("I/O port $") && line.ends_with("is probably free ($FFFF)")) << line;
  }
}

TEST_F(SurveyTest, FailedWriteToStandardOutputIsAFault) {
  const RunResult run = Run({"FREE"}, StdOut::Full);
  EXPECT_EQ(run.err, ErrorLine("Error #39 at address $00000040"));
  EXPECT_EQ(run.exitCode, 39 + 156);
}

TEST_F(SurveyTest, ClosedPipeIsNoFailure) {
  const RunResult run = Run({"FREE"}, StdOut::ClosedPipe);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace volka::e2e
