// The DOS resident copy when something breaks into a request, one boot
// per PC and case: a Ctrl-C or a Ctrl-Break with BREAK ON, a critical
// error, and the swap drive gone at one of the swap's transfers. FAULTRUN.COM runs the
// requesting VOLKA with INT 21h hooked and does the harm at the DOS call
// chosen, so that each case hits the same instant at every run.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/dos/dos_resident.h"
#include "e2e/dos/dos_rig.h"
#include "test_support/line_ends.h"
#include "test_support/resident_session.h"

namespace volka::dos_e2e {
namespace {

// FAULTRUN's line: the calls met at its point, the ones harmed, whether a
// Ctrl-C or Ctrl-Break was left unseen by DOS, and how the program ended
// (0 normally, 1 by Ctrl-C).
struct Harm {
  int met = -1, injected = -1, pending = -1, end = -1;
};

Harm HarmIn(const std::string& file) {
  Harm harm;
  const std::vector<std::string> lines = CrLfLines(file);
  if (lines.empty()) return harm;
  std::sscanf(lines.back().c_str(), "FAULTRUN met=%d injected=%d pending=%d end=%d", &harm.met,
              &harm.injected, &harm.pending, &harm.end);
  return harm;
}

std::string Faultrun(const std::string& action, const std::string& point, int n) {
  return "FAULTRUN " + action + " " + point + " " + std::to_string(n) + " " + OnC;
}

// --- Ctrl-C and Ctrl-Break ------------------------------------------------

// Where in a request the break comes. The wake's first DOS call is 59h
// (the requester's extended error saved), its last 5D0Ah (given back);
// between them the kernel swaps (X: its first large transfer) and the
// image writes its report (3Ch).
struct BreakCase {
  const char* name;
  const char* action;  // C: Ctrl-C, B: Ctrl-Break
  const char* point;
  const char* request;  // STATUS or REPORT
  bool fileSwapOnly;
};

const BreakCase BreakCases[] = {
    {"CtrlCAsTheWakeBegins", "C", "59", "STATUS", false},
    {"CtrlCAsTheWakeEnds", "C", "5D", "STATUS", false},
    {"CtrlBreakAsTheWakeBegins", "B", "59", "STATUS", false},
    {"CtrlBreakAsTheWakeEnds", "B", "5D", "STATUS", false},
    {"CtrlCAtTheSwap", "C", "X", "REPORT", true},
    {"CtrlCAsTheImageWritesItsReport", "C", "3C", "REPORT", false},
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class DosBreakTest : public ::testing::TestWithParam<std::tuple<ResidentPc, BreakCase>> {
 protected:
  const ResidentPc& Pc() const { return std::get<0>(GetParam()); }
  const BreakCase& Case() const { return std::get<1>(GetParam()); }
};

// With BREAK ON the FreeDOS kernel looks for Ctrl-C (03h at the head of
// the keyboard buffer) and for Ctrl-Break (bit 7 of 0040:0071) at the
// start of every INT 21h call and, finding one, runs whatever INT 23h is
// in place, FAULTRUN's own where it is the requester's: that one ends the
// running program. There the request must still complete, its screen and
// exit code as ever, the break taken by DOS (none left pending), and the
// copy must go on sampling and answering and unload whole. DOSBox's DOS
// never looks for either inside a call (measured: the keystroke and the
// bit are still there when the request is over), so on its PCs these
// cases show only that a pending break changes nothing. On the old
// kernel, FreeDOS ended the requester at 59h and at 5D0Ah (^C shown, the
// kernel busy for ever: later requests 17, UNLOAD 16, its memory lost).
TEST_P(DosBreakTest, BreakDuringARequestHarmsNothing) {
  const bool freedos = Pc().pc.kind == "freedos";
  const std::vector<std::string> settings = ScratchSettings(Pc().SwapRows());
  const std::string request = Case().request;
  const ResidentStep asked = request == "STATUS"
                                 ? ResidentStep{request, StatusRows(settings), 0}
                                 : ResidentStep{request, {ReportRow("03FF", Free)}, 0};
  const std::vector<ResidentStep> afterwards = {
      {"STATUS", StatusRows(settings), 0},
      {"REPORT", {ReportRow("03FF", Used)}, 0},
      UnloadAnswered,
      NobodyAnswers,
  };
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("BREAK ON");
  batch.push_back("PORTWR 3FF FF");
  batch.push_back("MEMFREE > F0.TXT");
  AddSteps(batch, 0, Name, {{ScratchSample, settings, 0}});
  batch.push_back("WAIT 5");
  AddSteps(batch, 1, Faultrun(Case().action, Case().point, 1), {asked});
  // Used from here on: the copy still samples.
  batch.push_back("PORTWR 3FF 0");
  batch.push_back("WAIT 10");
  AddSteps(batch, 2, Name, afterwards);
  batch.push_back("MEMFREE > F1.TXT");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const Harm harm = HarmIn(ShownBy(run, 1).out);
  ASSERT_EQ(harm.injected, 1) << "the point was never met: " << ShownBy(run, 1).out;
  EXPECT_EQ(harm.pending, freedos ? 0 : 1) << (freedos ? "DOS took the break" : "DOS never looks");
  EXPECT_EQ(harm.end, 0) << "the requester was ended by the break";
  // Where FreeDOS takes the break it echoes ^C, a row of its own: DOS's
  // text, not the program's.
  std::vector<std::string> screen = WithoutTimes(ShownBy(run, 1).screen);
  EXPECT_EQ(std::erase(screen, "^C"), freedos ? 1u : 0u) << "DOS's echo of the break";
  EXPECT_EQ(screen, asked.screen) << request;
  EXPECT_EQ(ShownBy(run, 1).exitCode, asked.exitCode) << request;
  ExpectSteps(run, 2, afterwards);
  const Memory before = MemoryIn(run.File("F0.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  EXPECT_EQ(MemoryIn(run.File("F1.TXT")).line, before.line)
      << "every paragraph, vector and EMS page back after UNLOAD";
}

std::vector<std::tuple<ResidentPc, BreakCase>> BreakRuns() {
  std::vector<std::tuple<ResidentPc, BreakCase>> runs;
  for (const ResidentPc& pc : Pcs) {
    for (const BreakCase& c : BreakCases) {
      // With EMS the image moves in one call of the manager's: no large
      // transfer through DOS.
      if (!c.fileSwapOnly || !pc.ems) runs.emplace_back(pc, c);
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosBreakTest, ::testing::ValuesIn(BreakRuns()),
                         [](const auto& run) {
                           return std::get<0>(run.param).name + "_" +
                                  std::get<1>(run.param).name;
                         });

// --- A critical error ------------------------------------------------------

// A critical error inside the kernel's wake (a drive not ready while it
// swaps) reaches the INT 24h in place, the kernel's own from before the
// wake's first DOS call. It answers what DOS allows for that error: Fail
// where it may, else Ignore, else Retry, and never Abort, which would end
// the kernel's own process, the current one during the wake. FAULTRUN asks
// it as DOS would at the wake's first call, once for each set of allowed
// answers: Fail, Retry and Ignore; Retry and Ignore; Retry; none but Abort.
// The request goes on as ever. The old kernel answered Fail to all four.
class DosCriticalErrorTest : public ::testing::TestWithParam<ResidentPc> {};

TEST_P(DosCriticalErrorTest, KernelAnswersWhatDosAllowsAndNeverAborts) {
  const ResidentPc& pc = GetParam();
  const std::vector<std::string> settings = ScratchSettings(pc.SwapRows());
  const std::vector<ResidentStep> steps = {
      {ScratchSample, settings, 0},
      {"STATUS", StatusRows(settings), 0},
  };
  std::vector<std::string> batch = pc.Start();
  batch.push_back("MEMFREE > F0.TXT");
  AddSteps(batch, 0, Name, {steps[0]});
  AddSteps(batch, 1, Faultrun("E", "59", 1), {steps[1]});
  AddSteps(batch, 2, Name, {UnloadAnswered, NobodyAnswers});
  batch.push_back("MEMFREE > F1.TXT");

  const DosRun run = pc.Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const std::vector<std::string> lines = LinesEndingWith(ShownBy(run, 1).out, StdOutLineEnd(Host::Dos));
  ASSERT_FALSE(lines.empty()) << "FAULTRUN said nothing";
  EXPECT_TRUE(lines.back().ends_with(" answers=3011")) << lines.back();
  ExpectSteps(run, 1, {steps[1]});
  ExpectSteps(run, 2, {UnloadAnswered, NobodyAnswers});
  const Memory before = MemoryIn(run.File("F0.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  EXPECT_EQ(MemoryIn(run.File("F1.TXT")).line, before.line)
      << "every paragraph, vector and EMS page back after UNLOAD";
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosCriticalErrorTest, ::testing::ValuesIn(Pcs),
                         [](const auto& pc) { return pc.param.name; });

// --- The swap drive gone ------------------------------------------------

// A served STATUS makes 8 large transfers of the swap file, two of 32 KB
// or less each way: the requester's bytes written (1, 2) and the image
// read in (3, 4) before the image runs, the image written (5, 6) and the
// requester's bytes read back (7, 8) after. From the chosen one on, every
// one fails with "drive not ready", as when the drive is gone for good.
enum class Afterwards {
  Refused,          // nothing touched: the refused request's fault line
  RequesterLost,    // the requester ends with the fault line, the copy lives
  CopyLost,         // the image could not be saved: the copy is gone as well
  Served,           // past the last transfer: nothing failed
};

struct DriveCase {
  int from;  // the first transfer that fails
  bool imageRan;
  Afterwards outcome;
};

const DriveCase DriveCases[] = {
    {1, false, Afterwards::Refused},       {2, false, Afterwards::Refused},
    {3, false, Afterwards::RequesterLost}, {4, false, Afterwards::RequesterLost},
    {5, true, Afterwards::CopyLost},       {6, true, Afterwards::CopyLost},
    {7, true, Afterwards::RequesterLost},  {8, true, Afterwards::RequesterLost},
    {9, true, Afterwards::Served},
};
constexpr int TransfersOfARequest = 8;

void PrintTo(const DriveCase& c, std::ostream* out) { *out << "from transfer " << c.from; }

class DosSwapDriveTest : public ::testing::TestWithParam<std::tuple<ResidentPc, DriveCase>> {
 protected:
  const ResidentPc& Pc() const { return std::get<0>(GetParam()); }
  const DriveCase& Case() const { return std::get<1>(GetParam()); }
};

// No crash and the batch goes on. A requester whose bytes cannot be
// brought back does not run on over the image: it ends with the fault
// line. The copy afterwards answers and unloads whole, or, when its image
// could not be saved, is gone with every paragraph and vector back.
TEST_P(DosSwapDriveTest, SwapDriveGoneDuringARequest) {
  const std::vector<std::string> settings = ScratchSettings(Pc().SwapRows());
  ResidentStep asked = {"STATUS", {}, 0};
  if (Case().imageRan) asked.screen = StatusRows(settings);
  switch (Case().outcome) {
    case Afterwards::Refused:
      asked = RequestFault("STATUS", Refused);
      break;
    case Afterwards::RequesterLost:
    case Afterwards::CopyLost:
      asked.screen.push_back(RequestFault("STATUS", DriveGone).screen[0]);
      asked.exitCode = RequestFault("STATUS", DriveGone).exitCode;
      break;
    case Afterwards::Served:
      break;
  }
  const bool lives = Case().outcome != Afterwards::CopyLost;
  const std::vector<ResidentStep> afterwards =
      lives ? std::vector<ResidentStep>{{"STATUS", StatusRows(settings), 0}, UnloadAnswered,
                                        NobodyAnswers}
            : std::vector<ResidentStep>{NobodyAnswers};
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("MEMFREE > F0.TXT");
  AddSteps(batch, 0, Name, {{ScratchSample, settings, 0}});
  AddSteps(batch, 1, Faultrun("F", "X", Case().from), {asked});
  batch.push_back("MEMFREE > F1.TXT");
  AddSteps(batch, 2, Name, afterwards);
  batch.push_back("MEMFREE > F2.TXT");
  Pc().ListSwapDirectory(batch, "2");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const Harm harm = HarmIn(ShownBy(run, 1).out);
  if (Case().from > TransfersOfARequest) {
    EXPECT_EQ(harm.met, TransfersOfARequest) << "the table's transfers are not the request's";
    EXPECT_EQ(harm.injected, 0);
  } else {
    EXPECT_GT(harm.injected, 0) << ShownBy(run, 1).out;
  }
  ExpectSteps(run, 1, {asked});
  ExpectSteps(run, 2, afterwards);
  const Memory before = MemoryIn(run.File("F0.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  if (!lives) {
    EXPECT_EQ(MemoryIn(run.File("F1.TXT")).line, before.line)
        << "the copy gone: every paragraph and vector back";
  }
  EXPECT_EQ(MemoryIn(run.File("F2.TXT")).line, before.line)
      << "every paragraph and vector back at the end";
  EXPECT_FALSE(Pc().SwapFileListed(run, "2")) << run.File("L2.TXT");
}

std::vector<std::tuple<ResidentPc, DriveCase>> DriveRuns() {
  std::vector<std::tuple<ResidentPc, DriveCase>> runs;
  for (const ResidentPc& pc : FileSwapPcs()) {
    for (const DriveCase& c : DriveCases) runs.emplace_back(pc, c);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosSwapDriveTest, ::testing::ValuesIn(DriveRuns()),
                         [](const auto& run) {
                           return std::get<0>(run.param).name + "_FailingFromTransfer" +
                                  std::to_string(std::get<1>(run.param).from);
                         });

}  // namespace
}  // namespace volka::dos_e2e
