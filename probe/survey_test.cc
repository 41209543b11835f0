/*
 * Checks the verdict lines and the surveys that produce them. The first test calls
 * PrintPortVerdict directly with chosen bytes; the others run the program with a command tail on a
 * test double, then compare its exit code, its writes to standard output and its log of port
 * reads. Since a probe may also read the neighbouring port, one driven port can change the verdict
 * on the port below it, and the expected lines depend on that.
 */
#include "probe/survey.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/double/test_double.h"
#include "test_support/program_run.h"

namespace volka {
namespace {

TEST(PrintPortVerdictTest, ExampleLines) {
  struct Case {
    std::int16_t method, port, first, second;
    const char* line;
  };
  // The second byte is printed first, so the four digits read as a word with the first byte low:
  // 12h then 34h gives $3412. The bytes 00h,00h appear under M1 and M0 to show the verdict
  // following the method while the digits stay the same.
  const Case cases[] = {
      {0, 0x300, 0xFF, 0xFF, "I/O port $0300 is probably free ($FFFF)"},
      {0, 0x378, 0x12, 0x34, "I/O port $0378 is probably NOT free ($3412)"},
      {1, 0x220, 0x00, 0x00, "I/O port $0220 is probably free ($0000)"},
      {2, 0x201, 0xF0, 0xF0, "I/O port $0201 is probably NOT free ($F0F0)"},
      {3, 0x201, 0xF0, 0xF1, "I/O port $0201 is probably NOT free ($F1F0)"},
      {0, 0x220, 0x00, 0x00, "I/O port $0220 is probably NOT free ($0000)"},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    Program program(dos);
    program.resident.probeMethod = c.method;
    PrintPortVerdict(program, c.port, c.first, c.second);
    EXPECT_EQ(dos.StdOutWrites(), std::vector<std::string>{std::string(c.line) + "\r\n"});
    EXPECT_EQ(dos.Screen(), "");
  }
}

// A small bus: 0300h..0303h hold 00 00 FF 12, 0304h toggles, the rest floats.
void SmallBus(TestDouble& dos) {
  dos.SetPort(0x300, 0x00);
  dos.SetPort(0x301, 0x00);
  dos.SetPort(0x302, 0xFF);
  dos.SetPort(0x303, 0x12);
  // Successive reads of 0304h differ, so the result depends on how often it was read before. In an
  // M0 survey from 0300h, port 0303h takes the 08h as its neighbour's byte ($0812), and 0304h
  // itself then gets 00h ($FF00).
  dos.SetPortSequence(0x304, {0x08, 0x00});
}

TEST(SurveyTest, RangeWritesEveryPortInOrderOneWriteEach) {
  TestDouble dos;
  SmallBus(dos);
  EXPECT_EQ(RunWithTail(dos, "$300 6"), 0);
  const std::vector<std::string> lines = {
      "I/O port $0300 is probably NOT free ($0000)\r\n",
      "I/O port $0301 is probably NOT free ($FF00)\r\n",
      "I/O port $0302 is probably NOT free ($12FF)\r\n",
      "I/O port $0303 is probably NOT free ($0812)\r\n",
      "I/O port $0304 is probably NOT free ($FF00)\r\n",
      "I/O port $0305 is probably free ($FFFF)\r\n",
  };
  EXPECT_EQ(dos.StdOutWrites(), lines);
  EXPECT_EQ(dos.Screen(), "");
  // Two reads for each of the six ports: neighbours are read afresh, not remembered from the
  // previous probe.
  EXPECT_EQ(dos.PortReads().size(), 12u);
}

TEST(SurveyTest, MethodPrefixChangesReadsAndVerdicts) {
  struct Case {
    const char* tail;
    std::vector<std::string> lines;
  };
  // The same bus gives other verdicts by method: 0303h holds a steady 12h, which M2 calls used
  // because it is not FFh and M3 calls free because both reads agree.
  const Case cases[] = {
      {"M1 $300 2",
       {"I/O port $0300 is probably free ($0000)\r\n",
        "I/O port $0301 is probably NOT free ($FF00)\r\n"}},
      {"M2 $302 3",
       {"I/O port $0302 is probably free ($FFFF)\r\n",
        "I/O port $0303 is probably NOT free ($1212)\r\n",
        "I/O port $0304 is probably NOT free ($0008)\r\n"}},
      {"M3 $303 2",
       {"I/O port $0303 is probably free ($1212)\r\n",
        "I/O port $0304 is probably NOT free ($0008)\r\n"}},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    SmallBus(dos);
    EXPECT_EQ(RunWithTail(dos, c.tail), 0);
    EXPECT_EQ(dos.StdOutWrites(), c.lines) << c.tail;
  }
}

TEST(SurveyTest, FreeAndUsedFilterTheDefaultRange) {
  TestDouble dos;
  dos.SetPort(0x220, 0x00);
  dos.SetPort(0x3FF, 0x00);
  EXPECT_EQ(RunWithTail(dos, "USED"), 0);
  // 021Fh sees 0220h as its neighbour; 03FFh reads 0400h.
  EXPECT_EQ(dos.StdOut(),
            "I/O port $021F is probably NOT free ($00FF)\r\n"
            "I/O port $0220 is probably NOT free ($FF00)\r\n"
            "I/O port $03FE is probably NOT free ($00FF)\r\n"
            "I/O port $03FF is probably NOT free ($FF00)\r\n");
  // The default range is 0200h to 03FFh, 512 ports with two reads each; the last read is 0400h,
  // the neighbour of 03FFh.
  EXPECT_EQ(dos.PortReads().size(), 1024u);
  EXPECT_EQ(dos.PortReads().front(), 0x200);
  EXPECT_EQ(dos.PortReads().back(), 0x400);

  TestDouble freeDos;
  freeDos.SetPort(0x220, 0x00);
  freeDos.SetPort(0x3FF, 0x00);
  EXPECT_EQ(RunWithTail(freeDos, "free"), 0);
  // FREE reports the complement of USED: all 512 ports less the four listed above. The last free
  // one is 03FDh, since 03FEh and 03FFh are both used.
  EXPECT_EQ(freeDos.StdOutWrites().size(), 512u - 4u);
  EXPECT_EQ(freeDos.StdOutWrites().front(), "I/O port $0200 is probably free ($FFFF)\r\n");
  EXPECT_EQ(freeDos.StdOutWrites().back(), "I/O port $03FD is probably free ($FFFF)\r\n");
}

TEST(SurveyTest, NoMatchWritesNothingAndStillSucceeds) {
  TestDouble dos;
  // With every port reading 00h, M0 finds no FFh pair, so nothing is reported; an empty result
  // still exits with 0.
  dos.SetFloatingBus(0x00);
  EXPECT_EQ(RunWithTail(dos, "FREE"), 0);
  EXPECT_TRUE(dos.StdOutWrites().empty());
  EXPECT_EQ(dos.Screen(), "");
}

TEST(SurveyTest, RangePastTheTableIsSurveyedWhole) {
  TestDouble dos;
  // The second number is a count, not an end: 16 ports from 03FFh run up to 040Eh.
  EXPECT_EQ(RunWithTail(dos, "$3FF 16"), 0);
  ASSERT_EQ(dos.StdOutWrites().size(), 16u);
  EXPECT_EQ(dos.StdOutWrites().back(), "I/O port $040E is probably free ($FFFF)\r\n");
}

TEST(SurveyTest, FailedWriteEndsThroughTheHandler) {
  TestDouble dos;
  // The third write faults, so two lines are already out when the survey stops. The handler
  // reports the fault's number and address on the screen, not on standard output, and sets the
  // exit code.
  dos.FailOperation(TestDouble::Operation::Write, Fault{39, 0x40}, 3);
  EXPECT_EQ(RunWithTail(dos, "FREE"), 195);
  EXPECT_EQ(dos.StdOutWrites().size(), 2u);
  EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Error #39 at address $00000040!");
}

}  // namespace
}  // namespace volka
