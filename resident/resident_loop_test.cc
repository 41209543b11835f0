#include "resident/resident_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/double/test_double.h"
#include "resident/send_command.h"
#include "shell/error_handler.h"
#include "test_support/report_failures.h"
#include "test_support/resident_run.h"

namespace volka {
namespace {

// 0300h reads FFh, 0301h reads used at the second sample only, 0302h is never free.
void ThreePorts(TestDouble& dos) {
  // Method 2 takes two reads a wake: FF FF, then 12 FF, then FF FF. The port looks free at first
  // and last, yet stays marked as used.
  dos.SetPortSequence(0x301, {0xFF, 0xFF, 0x12, 0xFF, 0xFF, 0xFF});
  dos.SetPort(0x302, 0x00);
}

const std::string FreshReport =
    "I/O port $0300 has not been tested YET: how did you get here ? ;-)\r\n"
    "I/O port $0301 has not been tested YET: how did you get here ? ;-)\r\n"
    "I/O port $0302 has not been tested YET: how did you get here ? ;-)\r\n";
const std::string SampledReport =
    "I/O port $0300 is probably free\r\n"
    "I/O port $0301 is probably NOT free\r\n"
    "I/O port $0302 is probably NOT free\r\n";

TEST(ResidentLoopTest, TimerWakesSampleAndRequestsReport) {
  TestDouble dos;
  ThreePorts(dos);
  // This request comes before any timer wake, so its report shows untested ports.
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
  for (int i = 0; i < 3; ++i) dos.ScriptWake(WakeKind::Timer);
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
  EXPECT_EQ(RunResident(dos, "M2 SAMPLE 18 $300 3"), std::nullopt);
  EXPECT_EQ(AfterSettings(dos.Screen()), FreshReport + SampledReport + SampledReport);
  // The file holds one report, not three: each new one replaces the last.
  EXPECT_EQ(dos.FileNamed("VOLKA.RPT")->content, SampledReport);
  // Three timer wakes, three ports, two reads each; the requests read no port.
  EXPECT_EQ(dos.PortReads().size(), 3u * 3u * 2u);
  EXPECT_EQ(dos.Answers().size(), 3u);
}

// A report that fails must not end the copy: the requester sees the error
// line and gets the exit code in CX; results, settings and wakes stay.
TEST(ResidentLoopTest, FailedReportKeepsTheCopyAndItsResults) {
  for (const ReportFailure& c : ReportFailures) {
    const std::string errorLine = ErrorLine(c.fault.number, c.fault.location);
    const std::uint16_t exitCode = ExitCodeFor(c.fault.number);

    // The failing request is the last wake: what it left behind.
    TestDouble failed;
    ThreePorts(failed);
    for (int i = 0; i < 3; ++i) failed.ScriptWake(WakeKind::Timer);
    failed.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
    failed.FailOperation(c.operation, c.fault, c.count);
    EXPECT_EQ(RunResident(failed, "M2 SAMPLE 18 $300 3"), std::nullopt) << errorLine;
    EXPECT_EQ(AfterSettings(failed.Screen()), c.written + errorLine);
    EXPECT_EQ(failed.FileNamed("VOLKA.RPT"), std::nullopt) << "a cut report is removed";
    RegisterBlock answer = Served(RequestFor(Command::Report));
    answer.cx = exitCode;
    EXPECT_EQ(failed.Answers(), std::vector<RegisterBlock>{answer}) << errorLine;
    EXPECT_FALSE(failed.EndedResident());
    EXPECT_EQ(failed.OpenFiles(), 0);
    EXPECT_EQ(failed.TimerTicks(), 18u);
    EXPECT_TRUE(failed.RequestIdentity());

    // The copy sleeps on, samples again and a later report has every result.
    TestDouble later;
    ThreePorts(later);
    for (int i = 0; i < 3; ++i) later.ScriptWake(WakeKind::Timer);
    later.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
    later.ScriptWake(WakeKind::Timer);
    later.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
    later.FailOperation(c.operation, c.fault, c.count);
    EXPECT_EQ(RunResident(later, "M2 SAMPLE 18 $300 3"), std::nullopt) << errorLine;
    EXPECT_EQ(AfterSettings(later.Screen()), c.written + errorLine + SampledReport);
    EXPECT_EQ(later.FileNamed("VOLKA.RPT")->content, SampledReport);
    ASSERT_EQ(later.Answers().size(), 2u);
    EXPECT_EQ(later.Answers()[1], Served(RequestFor(Command::Report)));
    EXPECT_EQ(later.PortReads().size(), 4u * 3u * 2u);
  }
}

// Sampling runs outside the guard around requests, so this fault reaches the handler. The copy is
// gone before the STATUS request, which therefore gets no answer. The line shows the port, $300,
// though the fault was set up with location 0.
TEST(ResidentLoopTest, FaultAtATimerWakeEndsTheCopy) {
  TestDouble dos;
  dos.FailPortReads(Fault{5, 0});
  dos.ScriptWake(WakeKind::Timer);
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Status));
  EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300 3"), 161);
  EXPECT_EQ(AfterSettings(dos.Screen()), "Z&O Volkaport: Error #5 at address $00000300!");
  EXPECT_TRUE(dos.EndedResident());
  EXPECT_TRUE(dos.Answers().empty());
}

// The service cannot write the swap file at the first sleep of an unload.
// The swap area cannot be released at the first try (its file cannot be
// deleted).
class SwapAreaStaysAtFirstEnd : public TestDouble {
 public:
  void EndResident() override {
    if (!failed_) {
      failed_ = true;
      throw Fault{FaultNumber::WriteFault, 0};
    }
    TestDouble::EndResident();
  }

 private:
  bool failed_ = false;
};

TEST(ResidentLoopTest, FaultWhileUnloadingEndsTheCopyThroughTheHandler) {
  SwapAreaStaysAtFirstEnd dos;
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Unload));
  dos.ScriptWake(WakeKind::Timer);
  EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300 3"), 185);
  EXPECT_TRUE(dos.EndedResident());
  EXPECT_TRUE(AfterSettings(dos.Screen()).ends_with("Z&O Volkaport: Error #29 at address $00000000!"));
}

}  // namespace
}  // namespace volka
