/*
 * Runs the foreground copy from a command tail against a scripted reply to INT 2Fh, then checks
 * the exit code, the requests, the waits and the screen. The replies change the registers in
 * place, and what they leave there decides whether the run sees no copy, a busy one, a served
 * request or a failed one. The last test covers the backup that REPORT makes even when nobody
 * answers.
 */
#include "resident/foreground_command.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/double/test_double.h"
#include "shell/identity.h"
#include "test_support/program_run.h"

namespace volka {
namespace {

// Ways INT 2Fh can come back.
void NobodyThere(RegisterBlock&) {}
void ResidentCopy(RegisterBlock& regs) {
  if (regs.ax == SignatureAX && regs.dx == SignatureDX && regs.bx <= 4) regs.bx = AnswerCode;
}
void Refused(RegisterBlock& regs) {
  if (regs.ax == SignatureAX && regs.dx == SignatureDX) regs.ax = 0;
}
// Busy at the first two requests, then free to answer.
void RefusedTwice(RegisterBlock& regs) {
  // The count outlives a run: requests 1 and 2 are refused and 3 is answered, so after three
  // requests the next run would again meet two refusals.
  static int calls = 0;
  if (regs.ax == SignatureAX && regs.dx == SignatureDX && ++calls % 3 != 0) {
    regs.ax = 0;
    return;
  }
  ResidentCopy(regs);
}
// AX, DX and BX come back as sent, so this is no answer and the run ends with 17, not with 34h,
// the low byte of CX.
void OtherProgramTouchesCx(RegisterBlock& regs) { regs.cx = 0x1234; }
void ReportFailed(RegisterBlock& regs) {
  ResidentCopy(regs);
  regs.cx = 161;  // the copy showed "Error #5" and hands back its exit code
}

TEST(ForegroundCommandTest, ExitCodeFollowsTheAnswer) {
  // A copy that stays busy is asked ten times, two ticks apart (about a
  // second), and the run says that it could not be served.
  const std::vector<std::uint16_t> tenTries(9, 2);
  struct Case {
    const char* tail;
    void (*multiplex)(RegisterBlock&);
    int exitCode;
    std::vector<std::uint16_t> waits;  // between the requests
  };
  const Case cases[] = {
      {"REPORT", NobodyThere, 17, {}},
      {"RESET", NobodyThere, 17, {}},
      {"STATUS", NobodyThere, 17, {}},
      {"UNLOAD", NobodyThere, 16, {}},
      {"R", ResidentCopy, 0, {}},
      {"Z", ResidentCopy, 0, {}},
      {"I", ResidentCopy, 0, {}},
      {"U", ResidentCopy, 0, {}},
      {"STATUS", Refused, 189, tenTries},
      {"UNLOAD", Refused, 189, tenTries},
      {"REPORT", RefusedTwice, 0, {2, 2}},
      {"RST", OtherProgramTouchesCx, 17, {}},
      {"RPT", ReportFailed, 161, {}},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    std::vector<RegisterBlock> sent;
    // Recorded before the reply changes the registers, so sent holds the requests as they went
    // out.
    dos.SetMultiplexHandler([&](RegisterBlock& regs) {
      sent.push_back(regs);
      c.multiplex(regs);
    });
    EXPECT_EQ(RunWithTail(dos, c.tail), c.exitCode) << c.tail;
    ASSERT_EQ(sent.size(), c.waits.size() + 1) << c.tail;
    EXPECT_EQ(dos.Waits(), c.waits) << c.tail;
    // A refusal comes back with AX = 0, so each retry has to set the signature again.
    for (const RegisterBlock& request : sent) {
      EXPECT_EQ(request.ax, SignatureAX);
      EXPECT_EQ(request.dx, SignatureDX);
      EXPECT_EQ(request.bx, sent[0].bx);
    }
    // Both errors show the same line; only the exit code tells 116 from 117.
    if (c.exitCode == 16 || c.exitCode == 17) {
      EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Nonsense, for program is not in memory!");
    } else if (c.exitCode == 189) {
      EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Error #33 at address $0000002F!") << c.tail;
    } else {
      EXPECT_EQ(dos.Screen(), "") << c.tail;  // the foreground copy writes nothing itself
    }
  }
}

TEST(ForegroundCommandTest, EachCommandSendsItsNumber) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"REPORT", 1}, {"RESET", 2}, {"STATUS", 3}, {"UNLOAD", 4}, {"M3 STATUS", 3}};
  for (const auto& [tail, number] : cases) {
    TestDouble dos;
    // No command has this number, so a run that raises no INT 2Fh fails the check.
    std::uint16_t bx = 0xFFFF;
    dos.SetMultiplexHandler([&](RegisterBlock& regs) { bx = regs.bx; });
    RunWithTail(dos, tail);
    EXPECT_EQ(bx, number) << tail;
  }
}

// RunForegroundCommand raises its error when nobody answers, so the old report has to be renamed
// before that.
TEST(ForegroundCommandTest, ReportWithoutACopyStillMakesTheBackup) {
  TestDouble dos;
  dos.AddFile("VOLKA.RPT", "old report");
  EXPECT_EQ(RunWithTail(dos, "REPORT"), 17);
  EXPECT_FALSE(dos.FileNamed("VOLKA.RPT"));
  ASSERT_TRUE(dos.FileNamed("VOLKA.BAK"));
  EXPECT_EQ(dos.FileNamed("VOLKA.BAK")->content, "old report");
}

}  // namespace
}  // namespace volka
