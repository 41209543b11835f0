#include "resident/unload_resident.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "resident/send_command.h"
#include "test_support/resident_run.h"

namespace volka {
namespace {

const std::string Uninstalling = "Uninstalling Z&O Volkaport...\r\n";
std::string HeldLine(const char* vector) {
  return std::string("Z&O Volkaport: Not removed, INT ") + vector +
         "h is held by a program loaded later; unload it first!";
}

// An UNLOAD removes the copy during its own request, unless a program
// loaded later holds one of its vectors: then it says which, the
// requester ends with 18, and the copy goes on as it was, so that a later
// UNLOAD can still remove it.
TEST(UnloadResidentTest, RemovedDuringTheRequestUnlessAVectorIsHeld) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::uint8_t>> unloads;  // what holds the copy at each UNLOAD
    std::optional<int> exitCode;                       // nullopt: still resident
    std::string screen;
  };
  const Case cases[] = {
      {"nothing holds it", {std::nullopt}, 0, Uninstalling},
      {"INT 08h held", {0x08}, std::nullopt, Uninstalling + HeldLine("08")},
      {"INT 2Fh held, then let go",
       {0x2F, std::nullopt},
       0,
       Uninstalling + HeldLine("2F") + Uninstalling},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    std::vector<RegisterBlock> expected;
    for (const std::optional<std::uint8_t>& held : c.unloads) {
      // Between the tries the copy samples and answers as before.
      dos.ScriptWake(WakeKind::Timer);
      dos.ScriptWake(WakeKind::Request, RequestFor(Command::PresenceCheck));
      expected.push_back(Served(RequestFor(Command::PresenceCheck)));
      dos.ScriptWake(WakeKind::Request, RequestFor(Command::Unload), held);
      RegisterBlock answer = Served(RequestFor(Command::Unload));
      if (held) answer.cx = 18;
      expected.push_back(answer);
    }
    EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300 4"), c.exitCode) << c.name;

    EXPECT_EQ(AfterSettings(dos.Screen()), c.screen) << c.name;
    EXPECT_EQ(dos.Answers(), expected) << c.name;
    EXPECT_EQ(dos.EndedResident(), c.exitCode.has_value()) << c.name;
    EXPECT_EQ(dos.EndedResidentCompletely(), c.exitCode.has_value()) << c.name;
    // A held copy keeps its interval; no timer is left behind a removed one.
    EXPECT_EQ(dos.TimerTicks(), c.exitCode ? std::nullopt : std::optional<std::uint32_t>(18))
        << c.name;
    EXPECT_EQ(dos.Beeps(), 0) << c.name;
  }
}

}  // namespace
}  // namespace volka
