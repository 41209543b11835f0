/*
 * Installs SAMPLE on a test double, feeds the resident copy a scripted row of timer and request
 * wakes, and checks what comes back. Wakes are served in the order scripted, so a timer wake
 * placed before a request gives it sampled results to work on. The answers hold the registers
 * handed back to the requester, while the screen and the files show the command's work.
 */
#include "resident/serve_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/double/test_double.h"
#include "resident/send_command.h"
#include "shell/identity.h"
#include "test_support/resident_run.h"

namespace volka {
namespace {

TEST(ServeRequestTest, AnswersCommandsZeroToFourOnly) {
  struct Case {
    std::uint16_t command;
    bool answered;
  };
  const Case cases[] = {{0, true},  {1, true},  {2, true},      {3, true},
                        {4, true},  {5, false}, {8, false},     {0xFFFF, false}};
  for (const Case& c : cases) {
    TestDouble dos;
    dos.ScriptWake(WakeKind::Timer);
    const RegisterBlock sent = RequestFor(c.command);
    dos.ScriptWake(WakeKind::Request, sent);
    // UNLOAD ends the copy at its request; every other one leaves it resident.
    const std::optional<int> ending = c.command == Command::Unload ? std::optional(0) : std::nullopt;
    EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300 4"), ending) << c.command;
    ASSERT_EQ(dos.Answers().size(), 1u) << c.command;
    // The whole block is compared, so an exit code left in CX by failed work shows up too; an
    // unanswered request must come back exactly as sent.
    EXPECT_EQ(dos.Answers()[0], c.answered ? Served(sent) : sent) << c.command;
    if (!c.answered) {
      EXPECT_EQ(AfterSettings(dos.Screen()), "") << c.command;
      EXPECT_TRUE(dos.Files().empty()) << c.command;
      EXPECT_EQ(dos.TimerTicks(), 18u) << c.command;
    }
  }
}

TEST(ServeRequestTest, PresenceCheckDoesNothingElse) {
  TestDouble dos;
  // This wake marks both ports free. Had the presence check cleared the results, the report would
  // call them not tested.
  dos.ScriptWake(WakeKind::Timer);
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::PresenceCheck));
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
  EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300 2"), std::nullopt);
  EXPECT_EQ(AfterSettings(dos.Screen()),
            "I/O port $0300 is probably free\r\nI/O port $0301 is probably free\r\n");
}

TEST(ServeRequestTest, ResetShowsOneDotPerPortAndClearsTheResults) {
  TestDouble dos;
  // M0 also reads the next port, so 0304h and 0305h both become in use and the other fourteen
  // free: the reset has both states to clear.
  dos.SetPort(0x305, 0x00);
  dos.ScriptWake(WakeKind::Timer);
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Reset));
  // No timer wake lies between the reset and the report, so nothing fills the entries again.
  dos.ScriptWake(WakeKind::Request, RequestFor(Command::Report));
  EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300 16"), std::nullopt);
  std::string report;
  for (int port = 0x300; port <= 0x30F; ++port) {
    char line[80];
    std::snprintf(line, sizeof line,
                  "I/O port $%04X has not been tested YET: how did you get here ? ;-)\r\n", port);
    report += line;
  }
  EXPECT_EQ(AfterSettings(dos.Screen()), "................Reset done!\r\n" + report);
  EXPECT_EQ(dos.FileNamed("VOLKA.RPT")->content, report);
}

// Time moves on by one minute at every wake.
class Clock : public TestDouble {
 public:
  // The wake that ends GoResident passes here too, so the first time the copy reads is 10:11; 12
  // seconds and 60 hundredths round up to 13.
  void SleepUntilWake() override {
    TestDouble::SleepUntilWake();
    ++minute_;
    SetTime(10, minute_, 12, 60);
  }

 private:
  std::uint8_t minute_ = 10;
};

TEST(ServeRequestTest, StatusShowsTheSettingsAndBothTimes) {
  const std::string settings = std::string(Banner) +
                               "\r\n\r\n"
                               "TSR Swap area      : EMS memory\r\n"
                               "Sampled I/O address: $0378\r\n"
                               "Sampling fr\x82quency : every 1 tick (one tick is 1/18.2s)\r\n";
  struct Case {
    bool timerFirst;
    const char* times;
  };
  // A status request at the first wake finds both times equal; a timer wake before it moves only
  // the current time on to 10:12.
  const Case cases[] = {
      {false, "Install time       : 10:11:13\r\nCurrent time       : 10:11:13\r\n"},
      {true, "Install time       : 10:11:13\r\nCurrent time       : 10:12:13\r\n"},
  };
  for (const Case& c : cases) {
    Clock dos;
    if (c.timerFirst) dos.ScriptWake(WakeKind::Timer);
    dos.ScriptWake(WakeKind::Request, RequestFor(Command::Status));
    EXPECT_EQ(RunResident(dos, "SAMPLE 1 $378 1"), std::nullopt);
    // The settings appear twice, once from the installation and once from STATUS.
    EXPECT_EQ(dos.Screen(), settings + settings + c.times);
  }
}

}  // namespace
}  // namespace volka
