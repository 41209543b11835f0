/*
 * Runs WriteReport against a TestDouble and compares the file it leaves with the text on the
 * screen. Successful runs must give the same bytes in both, whether for one port, a range in order
 * or a range running past the table. Failing runs inject faults into the file operations and check
 * what is left: the fault that reaches the caller, the open handles, the screen and the files.
 */
#include "resident/write_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/double/test_double.h"
#include "test_support/fault.h"
#include "test_support/report_failures.h"

namespace volka {
namespace {

// A resident copy whose PortState holds the three states at 0300h..0302h.
struct Reporter {
  Reporter() {
    program.resident.portState[0x300] = PortState::AlwaysFree;
    program.resident.portState[0x301] = PortState::SeenInUse;
    program.resident.portState[0x302] = PortState::NotTested;
  }
  // Must stay declared before `program`, which is built with a reference to it; members are
  // initialized in declaration order.
  TestDouble dos;
  Program program{dos};
};

TEST(WriteReportTest, OneLinePerStateToFileThenScreen) {
  struct Case {
    std::int16_t port;
    const char* line;
    // Length without CR LF, a second check on the literal above it.
    std::size_t length;
  };
  const Case cases[] = {
      {0x300, "I/O port $0300 is probably free", 31},
      {0x301, "I/O port $0301 is probably NOT free", 35},
      {0x302, "I/O port $0302 has not been tested YET: how did you get here ? ;-)", 66},
  };
  std::string all;
  for (const Case& c : cases) {
    // A fresh copy for each case, so that file and screen hold this one line and nothing from the
    // case before.
    Reporter reporter;
    WriteReport(reporter.program, c.port, c.port, "VOLKA.RPT");
    const std::string expected = std::string(c.line) + "\r\n";
    EXPECT_EQ(expected.size(), c.length + 2);
    ASSERT_TRUE(reporter.dos.FileNamed("VOLKA.RPT"));
    EXPECT_EQ(reporter.dos.FileNamed("VOLKA.RPT")->content, expected);
    EXPECT_EQ(reporter.dos.Screen(), expected);
    all += expected;
  }

  Reporter reporter;
  WriteReport(reporter.program, 0x300, 0x302, "VOLKA.RPT");
  EXPECT_EQ(reporter.dos.FileNamed("VOLKA.RPT")->content, all);
  EXPECT_EQ(reporter.dos.Screen(), all);
  EXPECT_EQ(reporter.dos.StdOut(), "");
  EXPECT_EQ(reporter.dos.OpenFiles(), 0);
}

TEST(WriteReportTest, EveryPortOfTheRangeInOrderOverAnOldFile) {
  Reporter reporter;
  reporter.dos.AddFile("VOLKA.RPT", "an older report that must go\r\n");
  WriteReport(reporter.program, 0x200, 0x3FF, "VOLKA.RPT");
  const std::string content = reporter.dos.FileNamed("VOLKA.RPT")->content;
  std::size_t lines = 0, at = 0;
  for (int port = 0x200; port <= 0x3FF; ++port, ++lines) {
    char head[16];
    // Fifteen characters, "I/O port $0200 " for the first port, which with the terminating NUL
    // just fill `head`.
    std::snprintf(head, sizeof head, "I/O port $%04X ", port);
    ASSERT_EQ(content.compare(at, 15, head), 0) << head;
    // Steps past CR LF to the next line's start. Were a line end missing, npos + 2 would wrap to 1
    // and the next comparison, or the size check after the loop, would fail.
    at = content.find("\r\n", at) + 2;
  }
  EXPECT_EQ(at, content.size());
  EXPECT_EQ(lines, 512u);
  // Of the 512 ports only 0300h and 0301h have a tested state: 33 + 37 + 510 * 68 = 34750 bytes.
  EXPECT_EQ(content.size(), (31 + 2) + (35 + 2) + 510 * (66 + 2));  // no heading, no trailer
  EXPECT_EQ(reporter.dos.Screen(), content);
}

TEST(WriteReportTest, RangePastTheTableReportsOnlyWhatTheTableHolds) {
  Reporter reporter;
  reporter.program.resident.portState[0x3FF] = PortState::SeenInUse;
  // Fifteen ports are asked for; the fourteen from 0400h on are skipped without a line or a fault.
  WriteReport(reporter.program, 0x3FF, 0x40D, "VOLKA.RPT");
  EXPECT_EQ(reporter.dos.FileNamed("VOLKA.RPT")->content,
            "I/O port $03FF is probably NOT free\r\n");
}

// A cut report is removed, so that the last whole one (REPORT moved it to
// VOLKA.BAK) is not lost to it at the next REPORT.
TEST(WriteReportTest, FaultsLeaveNoCutReportAndNoOpenFile) {
  for (const ReportFailure& c : ReportFailures) {
    Reporter reporter;
    reporter.dos.AddFile("VOLKA.BAK", "the last whole report\r\n");
    reporter.dos.FailOperation(c.operation, c.fault, c.count);
    EXPECT_EQ(FaultOf([&] { WriteReport(reporter.program, 0x300, 0x302, "VOLKA.RPT"); }),
              c.fault);
    EXPECT_EQ(reporter.dos.OpenFiles(), 0);
    EXPECT_EQ(reporter.dos.Screen(), c.written) << "a line is shown only once it is in the file";
    EXPECT_EQ(reporter.dos.FileNamed("VOLKA.RPT"), std::nullopt) << c.written;
    EXPECT_EQ(reporter.dos.FileNamed("VOLKA.BAK")->content, "the last whole report\r\n");
  }
}

// The removal failing too (the file made read-only or taken away in the
// meantime) changes nothing of what the report's own fault says.
TEST(WriteReportTest, AFailedRemovalKeepsTheWritesFault) {
  Reporter reporter;
  reporter.dos.FailOperation(TestDouble::Operation::Write, Fault{39, 0x40}, 2);
  // The file is closed before the removal is tried, so this second fault can't leave a handle
  // open; WriteReport drops it and raises the write's.
  reporter.dos.FailOperation(TestDouble::Operation::Delete, Fault{5, 0x41});
  EXPECT_EQ(FaultOf([&] { WriteReport(reporter.program, 0x300, 0x302, "VOLKA.RPT"); }),
            (Fault{39, 0x40}));
  EXPECT_EQ(reporter.dos.OpenFiles(), 0);
}

}  // namespace
}  // namespace volka
