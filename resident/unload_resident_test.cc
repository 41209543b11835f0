/*
 * Scripts the wakes that follow an UNLOAD request, runs a whole resident copy through them and
 * checks how it ended. The script decides at each wake what woke the copy and whether removal is
 * possible. The exit code, beeps, timer intervals and answers together show which of the two tries
 * succeeded, if either did.
 */
#include "resident/unload_resident.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "resident/send_command.h"
#include "test_support/resident_run.h"

namespace volka {
namespace {

// Keeps every timer interval the copy asks for.
class TimerLog : public TestDouble {
 public:
  // Passes the call on after noting it, so that the double's own timer state stays true for the
  // TimerTicks() check.
  void SetTimerWake(std::uint32_t ticks) override {
    intervals.push_back(ticks);
    TestDouble::SetTimerWake(ticks);
  }
  std::vector<std::uint32_t> intervals;
};

struct Wake {
  WakeKind kind;
  std::uint16_t command;  // for a request
  bool canRemove;
};
constexpr Wake Removable{WakeKind::Timer, 0, true};
constexpr Wake Blocked{WakeKind::Timer, 0, false};  // a program started later holds a vector
constexpr Wake StatusRequest{WakeKind::Request, Command::Status, true};
constexpr Wake ReportRequest{WakeKind::Request, Command::Report, true};

TEST(UnloadResidentTest, RemovedAtTheFirstSafeWakeElseBeepAndEighteen) {
  struct Case {
    const char* name;
    std::vector<Wake> afterUnload;
    int exitCode;
    bool completely;
  };
  // In the last row Blocked and the REPORT request use up both tries, so the Removable wake comes
  // too late and the code is 18.
  const Case cases[] = {
      {"removable", {Removable}, 0, true},
      {"second try", {Blocked, Removable}, 0, true},
      {"two failures", {Blocked, Blocked, Removable}, 18, false},
      {"request, then removable", {StatusRequest, Removable}, 0, true},
      {"request uses an attempt", {Blocked, ReportRequest, Removable}, 18, false},
  };
  for (const Case& c : cases) {
    TimerLog dos;
    // UNLOAD is the first wake, so everything in `afterUnload` happens while the unload is
    // pending.
    dos.ScriptWake(WakeKind::Request, RequestFor(Command::Unload));
    std::vector<RegisterBlock> unanswered;
    for (const Wake& wake : c.afterUnload) {
      const RegisterBlock sent = RequestFor(wake.command);
      if (wake.kind == WakeKind::Request) unanswered.push_back(sent);
      dos.ScriptWake(wake.kind, sent, wake.canRemove);
    }
    EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300 4"), c.exitCode) << c.name;

    EXPECT_EQ(AfterSettings(dos.Screen()), "Uninstalling Z&O Volkaport...\r\n") << c.name;
    EXPECT_EQ(dos.Beeps(), c.exitCode == 18 ? 1 : 0) << c.name;
    EXPECT_TRUE(dos.EndedResident()) << c.name;
    EXPECT_EQ(dos.EndedResidentCompletely(), c.completely) << c.name;
    EXPECT_EQ(dos.TimerTicks(), std::nullopt) << c.name;
    // 18 is the sampling interval from the command line and 9 is UnloadRetryTicks. A single 9
    // shows that the timer is armed once for both tries.
    EXPECT_EQ(dos.intervals, (std::vector<std::uint32_t>{18, 9})) << c.name;
    // The REPORT request that arrives during an unload must not create a file.
    EXPECT_FALSE(dos.FileNamed("VOLKA.RPT")) << c.name;

    // The UNLOAD is answered; requests while it is pending come back as sent.
    std::vector<RegisterBlock> answers = {Served(RequestFor(Command::Unload))};
    answers.insert(answers.end(), unanswered.begin(), unanswered.end());
    EXPECT_EQ(dos.Answers(), answers) << c.name;
  }
}

}  // namespace
}  // namespace volka
