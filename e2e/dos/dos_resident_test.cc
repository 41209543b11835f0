// The resident copy of the DOS edition on the rig's PCs, one boot per
// case: a whole session as the Linux edition shows it, with each swap
// area; a sampled port that changes; a failed report; a foreground
// program during many wakes; UNLOAD with a TSR loaded after the copy;
// requests refused while print screen is at work; requests during a
// pending unload; and the memory the copy keeps and gives back, read by
// MEMFREE.COM.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dos/dos_rig.h"
#include "test_support/resident_session.h"

namespace volka::dos_e2e {
namespace {

namespace fs = std::filesystem;

const std::string Executable = VOLKA_DOS_EXECUTABLE;
const std::string Name = fs::path(Executable).stem().string();  // VOLKA
const std::vector<std::string> Tools = {Executable,           VOLKA_DOS_MEMORY_FREE,
                                        VOLKA_DOS_MEMORY_SUM, VOLKA_DOS_HOOK_TSR,
                                        VOLKA_DOS_PORT_WRITER, VOLKA_DOS_AT_PROMPT,
                                        VOLKA_DOS_BUSY_RUN};

// After UNLOAD the copy goes at its next wake, about half a second later,
// and only while the shell is the running program: ATPROMPT stands in for
// the shell waiting at its prompt, for both attempts and more.
const std::string AwaitRemoval = "ATPROMPT 40";

// A MEMFREE line: the largest free block in paragraphs, the vectors, the
// free EMS pages (-1: no manager).
struct Memory {
  long largest = -1;
  std::string vectors;
  long emsPages = -1;
  std::string line;
};

Memory MemoryIn(const std::string& file) {
  Memory memory;
  const std::vector<std::string> lines = CrLfLines(file);
  if (lines.size() != 1) return memory;
  memory.line = lines[0];
  std::istringstream in(lines[0]);
  in >> memory.largest;
  for (std::string word; in >> word;) {
    if (word.starts_with("EMS=")) {
      memory.emsPages = word == "EMS=none" ? -1 : std::stol(word.substr(4));
    } else {
      memory.vectors += word + " ";
    }
  }
  return memory;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

std::string ReportRow(const char* port, const char* verdict) {
  return std::string("I/O port $") + port + verdict;
}
const char* const Free = " is probably free";
const char* const Used = " is probably NOT free";

// A PC of the rig with the swap area it gives the copy.
struct ResidentPc {
  std::string name;
  DosPc pc;
  bool ems;              // expanded memory; else a swap file
  std::string tmp;       // TMP for the whole batch; empty: unset
  std::string swapFile;  // where the swap file is, without EMS
};

void PrintTo(const ResidentPc& pc, std::ostream* out) { *out << pc.name; }

// Whether SAMPLE, run n of the batch, installed a copy: everything after
// it asks that copy, so without one the rest says nothing new.
::testing::AssertionResult Installed(const DosRun& run, int n) {
  const Shown sample = ShownBy(run, n);
  if (sample.exitCode == 0) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "SAMPLE did not install (exit code " << sample.exitCode << "); it showed:";
  for (const std::string& row : sample.screen) failure << "\n  " << row;
  return failure;
}

const ResidentPc Pcs[] = {
    {"freedos", {"freedos", {}}, false, "", "C:\\~VOLKA.TMP"},
    {"dosbox", {"dosbox", {}}, true, "", ""},
    {"dosbox_without_ems", {"dosbox", {"-n"}}, false, "C:\\TEMP", "C:\\TEMP\\~VOLKA.TMP"},
};

class DosResidentTest : public ::testing::TestWithParam<ResidentPc> {
 protected:
  const ResidentPc& Pc() const { return GetParam(); }

  // The batch's first lines: the swap directory in TMP, or none.
  std::vector<std::string> Start() const {
    std::vector<std::string> batch = {"SET TEMP=", "SET TMP="};
    if (!Pc().tmp.empty()) {
      batch.push_back("MD " + Pc().tmp);
      batch.push_back("SET TMP=" + Pc().tmp);
    }
    return batch;
  }

  std::vector<std::string> SwapRows() const {
    return Pc().ems ? EmsSwapRows() : FileSwapRows(Pc().swapFile);
  }

  // The swap file's directory at this point of the batch, into L<id>.TXT:
  // FreeDOS lists a hidden file with /A (which its IF EXIST does not see);
  // DOSBox keeps no hidden attribute and knows no /A.
  void ListSwapDirectory(std::vector<std::string>& batch, const std::string& id) const {
    if (Pc().ems) return;
    batch.push_back(std::string("DIR ") + (Pc().pc.kind == "freedos" ? "/A " : "") + "/B " +
                    Pc().swapFile.substr(0, Pc().swapFile.rfind('\\') + 1) + " > L" + id + ".TXT");
  }
  bool SwapFileListed(const DosRun& run, const std::string& id) const {
    return run.File("L" + id + ".TXT").find("~VOLKA.TMP") != std::string::npos;
  }

  DosRun Run(const std::vector<std::string>& batch,
             const std::vector<std::string>& more = {}) const {
    std::vector<std::string> files = Tools;
    files.insert(files.end(), more.begin(), more.end());
    return RunInDos(Pc().pc, batch, files);
  }
};

// The copy of the one-port sessions below: UART scratch register 3FFh,
// which reads back what PORTWR wrote to it, sampled at every tick.
const std::string ScratchSample = "M2 SAMPLE 1 $3FF 1";

std::vector<std::string> ScratchSettings(const std::vector<std::string>& swapRows) {
  return SettingsRows(swapRows, "Sampled I/O address: $03FF", "1 tick");
}

const std::string NotInMemory = "Nonsense, for program is not in memory";
const ResidentStep UnloadAnswered = {"UNLOAD", {"Uninstalling Z&O Volkaport..."}, 0};

// `steps` one after another, runs `first`, `first` + 1, ... of the batch,
// each line after `program` and a blank.
void AddSteps(std::vector<std::string>& batch, int first, const std::string& program,
              const std::vector<ResidentStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    AddRun(batch, first + static_cast<int>(i), program + " " + steps[i].line);
  }
}

// What the runs of AddSteps showed: each step's screen (times aside) and
// exit code.
void ExpectSteps(const DosRun& run, int first, const std::vector<ResidentStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int n = first + static_cast<int>(i);
    const Shown shown = ShownBy(run, n);
    EXPECT_EQ(WithoutTimes(shown.screen), steps[i].screen) << "run " << n << ": " << steps[i].line;
    EXPECT_EQ(shown.exitCode, steps[i].exitCode) << "run " << n << ": " << steps[i].line;
  }
}

// The session of the shared table, command by command, screen and exit
// code as on Linux (times aside); the reports and their backups; the
// memory kept while resident and all of it back after UNLOAD. The PC
// without expanded memory first fails to install with TMP naming a
// directory that is not there.
TEST_P(DosResidentTest, WholeSessionAsOnLinux) {
  const std::vector<ResidentStep> steps = WholeSession(SwapRows());
  const std::vector<ResidentStep> missing = MissingSwapDirectory();
  const bool tryMissing = Pc().pc.kind == "freedos";
  std::vector<std::string> batch = Start();
  batch.push_back("MEMFREE > F0.TXT");
  if (tryMissing) {
    batch.push_back("SET TMP=C:\\NOSUCH");
    for (std::size_t i = 0; i < missing.size(); ++i) {
      AddRun(batch, static_cast<int>(50 + i), Name + " " + missing[i].line);
    }
    batch.push_back("SET TMP=" + Pc().tmp);
    batch.push_back("MEMFREE > FM.TXT");
  }
  batch.push_back("ECHO the one before> VOLKA.RPT");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string id = std::to_string(i);
    AddRun(batch, static_cast<int>(i), Name + " " + steps[i].line);
    if (i == 0) {
      batch.push_back("MEMFREE > F1.TXT");
      ListSwapDirectory(batch, "1");
    }
    if (steps[i].writesReport) {
      batch.push_back("COPY VOLKA.RPT P" + id + ".TXT > NUL");
      batch.push_back("COPY VOLKA.BAK B" + id + ".TXT > NUL");
    }
    if (steps[i].removes) batch.push_back(AwaitRemoval);
  }
  batch.push_back("MEMFREE > F2.TXT");
  ListSwapDirectory(batch, "2");

  const DosRun run = Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  const Memory before = MemoryIn(run.File("F0.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  if (tryMissing) {
    for (std::size_t i = 0; i < missing.size(); ++i) {
      const Shown shown = ShownBy(run, static_cast<int>(50 + i));
      EXPECT_EQ(shown.screen, missing[i].screen) << "TMP=C:\\NOSUCH: " << missing[i].line;
      EXPECT_EQ(shown.exitCode, missing[i].exitCode) << "TMP=C:\\NOSUCH: " << missing[i].line;
    }
    EXPECT_EQ(MemoryIn(run.File("FM.TXT")).line, before.line) << "nothing stays resident";
  }
  ASSERT_TRUE(Installed(run, 0));
  std::string backup = "the one before\r\n";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string id = std::to_string(i);
    const Shown shown = ShownBy(run, static_cast<int>(i));
    EXPECT_EQ(WithoutTimes(shown.screen), steps[i].screen) << "step " << i << ": " << steps[i].line;
    EXPECT_EQ(shown.exitCode, steps[i].exitCode) << "step " << i << ": " << steps[i].line;
    EXPECT_EQ(shown.out, "") << "step " << i << ": " << steps[i].line;
    if (steps[i].writesReport) {
      EXPECT_EQ(run.File("P" + id + ".TXT"), Joined(steps[i].screen)) << "step " << i;
      EXPECT_EQ(run.File("B" + id + ".TXT"), backup) << "step " << i;
      backup = run.File("P" + id + ".TXT");
    }
  }

  const Memory resident = MemoryIn(run.File("F1.TXT"));
  const long keptBytes = (before.largest - resident.largest) * 16;
  EXPECT_GT(keptBytes, 0) << run.File("F1.TXT");
  // Measured on every PC and swap area: 3,360 bytes for this range of 4
  // ports.
  EXPECT_LE(keptBytes, 3360) << "conventional memory kept while resident";
  if (Pc().ems) {
    EXPECT_LT(resident.emsPages, before.emsPages) << "the image in expanded memory";
  } else {
    EXPECT_TRUE(SwapFileListed(run, "1")) << Pc().swapFile << " while resident: " << run.File("L1.TXT");
    EXPECT_FALSE(SwapFileListed(run, "2")) << Pc().swapFile << " after UNLOAD";
    EXPECT_EQ(resident.emsPages, before.emsPages);
  }
  EXPECT_EQ(MemoryIn(run.File("F2.TXT")).line, before.line)
      << "every paragraph, vector and EMS page back after UNLOAD";
}

// A port that reads free, then used at a few samples, then free again is
// reported NOT free until RESET. A report that fails on the way to its
// file ends with the fault line, and the copy lives on with its samples:
// on FreeDOS the file is on a full floppy, in DOSBox on its Z: drive,
// where no file can be made.
TEST_P(DosResidentTest, ChangedPortStaysUsedUntilResetAndFailedReportKeepsIt) {
  std::vector<std::string> batch = Start();
  std::vector<std::string> more;
  const bool freedos = Pc().pc.kind == "freedos";
  std::string fill;
  if (freedos) {
    // The floppy filled to its last cluster: the report's first write fails.
    const DosRun empty = RunInDos(Pc().pc, {"DIR A:\\ > D.TXT"}, {});
    const std::string listing = empty.File("D.TXT");
    const std::size_t free = listing.rfind(" bytes free");
    ASSERT_NE(free, std::string::npos) << listing;
    std::string digits;
    for (std::size_t at = listing.rfind(' ', free - 1) + 1; at < free; ++at) {
      if (listing[at] != ',') digits += listing[at];
    }
    fill = (fs::temp_directory_path() / ("RPTF" + std::to_string(getpid() % 10000) + ".DAT")).string();
    std::ofstream(fill, std::ios::binary).close();
    fs::resize_file(fill, std::stoull(digits));
    more.push_back(fill);
    batch.push_back("COPY " + fs::path(fill).filename().string() + " A:\\ > NUL");
  }
  batch.push_back("PORTWR 3FF FF");
  AddRun(batch, 0, Name + " " + ScratchSample);
  batch.push_back("WAIT 10");
  AddRun(batch, 1, Name + " REPORT");
  batch.push_back("PORTWR 3FF 0");
  batch.push_back("WAIT 10");
  batch.push_back("PORTWR 3FF FF");
  batch.push_back("WAIT 10");
  AddRun(batch, 2, Name + " REPORT");
  // The failing report, asked for with another drive current.
  batch.push_back("CLS");
  batch.push_back(freedos ? "A:" : "Z:");
  batch.push_back("C:\\" + Name + " REPORT > C:\\O3.TXT");
  batch.push_back("CALL C:\\RCSAVE.BAT C:\\R3.TXT");
  batch.push_back("C:\\SCRDUMP C:\\S3.TXT");
  if (freedos) batch.push_back("COPY A:\\VOLKA.RPT C:\\A3.TXT > NUL");
  batch.push_back("C:");
  batch.push_back("CD \\");
  batch.push_back("WAIT 10");
  AddRun(batch, 4, Name + " STATUS");
  AddRun(batch, 5, Name + " REPORT");
  AddRun(batch, 6, Name + " RESET");
  batch.push_back("WAIT 10");
  AddRun(batch, 7, Name + " REPORT");
  AddRun(batch, 8, Name + " UNLOAD");
  batch.push_back(AwaitRemoval);
  AddRun(batch, 9, Name + " STATUS");
  ListSwapDirectory(batch, "9");

  const DosRun run = Run(batch, more);
  if (!fill.empty()) fs::remove(fill);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const std::vector<std::string> settings = ScratchSettings(SwapRows());
  const struct {
    int n;
    std::vector<std::string> screen;
    int exitCode;
  } expected[] = {
      {0, settings, 0},
      {1, {ReportRow("03FF", Free)}, 0},
      {2, {ReportRow("03FF", Used)}, 0},
      {4, StatusRows(settings), 0},
      {5, {ReportRow("03FF", Used)}, 0},
      {6, {".Reset done!"}, 0},
      {7, {ReportRow("03FF", Free)}, 0},
      {8, {"Uninstalling Z&O Volkaport..."}, 0},
      {9, ErrorRows("Nonsense, for program is not in memory"), 17},
  };
  for (const auto& e : expected) {
    const Shown shown = ShownBy(run, e.n);
    EXPECT_EQ(WithoutTimes(shown.screen), e.screen) << "run " << e.n;
    EXPECT_EQ(shown.exitCode, e.exitCode) << "run " << e.n;
  }
  const Shown failed = ShownBy(run, 3);
  if (freedos) {
    EXPECT_EQ(failed.screen, ErrorRows("Error #39 at address $00000040"));
    EXPECT_EQ(failed.exitCode, 39 + 156);
    EXPECT_EQ(run.File("A3.TXT"), "") << "nothing reached the full floppy";
  } else {
    ASSERT_EQ(failed.screen.size(), 1u) << failed.screen.size();
    const std::string& row = failed.screen[0];
    EXPECT_TRUE(row.starts_with("Z&O Volkaport: Error #") && row.ends_with(" at address $0000003C!"))
        << row;
    const int number = std::atoi(row.c_str() + 22);
    EXPECT_EQ(failed.exitCode, (number + 156) & 0xFF) << row;
  }
  EXPECT_EQ(run.File("VOLKA.RPT"), Joined({ReportRow("03FF", Free)}));
  EXPECT_EQ(run.File("VOLKA.BAK"), Joined({ReportRow("03FF", Used)}));
  EXPECT_FALSE(SwapFileListed(run, "9")) << "the swap file is gone";
}

// A program in the foreground while the copy samples a range at every
// tick: its memory, its registers and DOS's answers to it stay as they
// were over 100 wakes, and the copy still answers afterwards.
TEST_P(DosResidentTest, ForegroundProgramKeepsItsMemoryDuringManyWakes) {
  std::vector<std::string> batch = Start();
  batch.push_back("MEMSUM 10 > M0.TXT");
  AddRun(batch, 0, Name + " SAMPLE 1 $300 128");
  batch.push_back("MEMSUM 100 > M1.TXT");
  batch.push_back("CALL RCSAVE Q1.TXT");
  AddRun(batch, 1, Name + " STATUS");
  AddRun(batch, 2, Name + " UNLOAD");
  batch.push_back(AwaitRemoval);
  AddRun(batch, 3, Name + " STATUS");

  const DosRun run = Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(run.File("M0.TXT").starts_with("intact: ")) << "without a copy: " << run.File("M0.TXT");
  ASSERT_TRUE(Installed(run, 0));
  EXPECT_TRUE(run.File("M1.TXT").starts_with("intact: ")) << run.File("M1.TXT");
  EXPECT_EQ(SavedExitCode(run.File("Q1.TXT")), 0);
  const std::vector<std::string> settings =
      SettingsRows(SwapRows(), "Sampled I/O range  : [$0300..$037F]", "1 tick");
  EXPECT_EQ(WithoutTimes(ShownBy(run, 1).screen), StatusRows(settings));
  EXPECT_EQ(ShownBy(run, 1).exitCode, 0);
  EXPECT_EQ(ShownBy(run, 2).exitCode, 0);
  EXPECT_EQ(ShownBy(run, 3).exitCode, 17);
}

// UNLOAD while a TSR loaded after the copy holds INT 8 and INT 2Fh: the
// request is answered, the removal fails without a word, nobody answers
// any more, the swap area is released and only the copy's kernel stays.
// A new SAMPLE then installs, and its copy, loaded last, unloads whole.
TEST_P(DosResidentTest, UnloadUnderAnotherTsrLeavesTheKernelAndSampleInstallsAgain) {
  std::vector<std::string> batch = Start();
  batch.push_back("MEMFREE > F0.TXT");
  AddRun(batch, 0, Name + " " + ScratchSample);
  batch.push_back("HOOKTSR");
  batch.push_back("MEMFREE > F1.TXT");
  // The screen is read after the attempts: the failure shows nothing.
  batch.push_back("CLS");
  batch.push_back(Name + " UNLOAD > O1.TXT");
  batch.push_back("CALL RCSAVE R1.TXT");
  batch.push_back(AwaitRemoval);
  batch.push_back("SCRDUMP S1.TXT");
  AddRun(batch, 2, Name + " STATUS");
  AddRun(batch, 3, Name + " UNLOAD");
  batch.push_back("MEMFREE > F2.TXT");
  ListSwapDirectory(batch, "2");
  AddRun(batch, 4, Name + " " + ScratchSample);
  AddRun(batch, 5, Name + " STATUS");
  AddRun(batch, 6, Name + " UNLOAD");
  batch.push_back(AwaitRemoval);
  AddRun(batch, 7, Name + " STATUS");
  batch.push_back("MEMFREE > F3.TXT");

  const DosRun run = Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const std::vector<std::string> settings = ScratchSettings(SwapRows());
  const std::string nobody = "Nonsense, for program is not in memory";
  const struct {
    int n;
    std::vector<std::string> screen;
    int exitCode;
  } expected[] = {
      {0, settings, 0},
      {1, {"Uninstalling Z&O Volkaport..."}, 0},
      {2, ErrorRows(nobody), 17},
      {3, ErrorRows(nobody), 16},
      {4, settings, 0},
      {5, StatusRows(settings), 0},
      {6, {"Uninstalling Z&O Volkaport..."}, 0},
      {7, ErrorRows(nobody), 17},
  };
  for (const auto& e : expected) {
    const Shown shown = ShownBy(run, e.n);
    EXPECT_EQ(WithoutTimes(shown.screen), e.screen) << "run " << e.n;
    EXPECT_EQ(shown.exitCode, e.exitCode) << "run " << e.n;
  }
  const Memory before = MemoryIn(run.File("F0.TXT"));
  const Memory hooked = MemoryIn(run.File("F1.TXT"));
  const Memory remainder = MemoryIn(run.File("F2.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  EXPECT_NE(hooked.vectors, before.vectors) << "HOOKTSR took INT 8 and 2Fh";
  EXPECT_EQ(remainder.largest, hooked.largest) << "the kernel stays, no more, no less";
  EXPECT_EQ(remainder.vectors, hooked.vectors) << "no vector is taken back from under HOOKTSR";
  EXPECT_EQ(remainder.emsPages, before.emsPages) << "the expanded memory is given back";
  EXPECT_FALSE(SwapFileListed(run, "2")) << "the swap file is deleted";
  EXPECT_EQ(MemoryIn(run.File("F3.TXT")).line, remainder.line)
      << "the second copy gave back all it took";
}

// While print screen is at work (BUSYRUN.COM sets its status byte for the
// run of the program it starts) the copy cannot run: each request is
// refused with AX = 0, which the requester counts as an answer. A second
// SAMPLE ends with error 114; REPORT, RESET, STATUS and UNLOAD end with 0,
// nothing done and nothing shown. The copy goes on as it was: it answers,
// its samples are kept and it still unloads whole.
TEST_P(DosResidentTest, RequestWhilePrintScreenIsAtWorkIsRefusedAndChangesNothing) {
  const std::string busy = "BUSYRUN C:\\" + fs::path(Executable).filename().string();
  const std::vector<ResidentStep> refused = {
      {ScratchSample, ErrorRows("Program already installed"), 14},
      {"STATUS", {}, 0},
      {"REPORT", {}, 0},
      {"RESET", {}, 0},
      {"UNLOAD", {}, 0},
  };
  const std::vector<std::string> settings = ScratchSettings(SwapRows());
  const std::vector<ResidentStep> afterwards = {
      {"STATUS", StatusRows(settings), 0},
      // Used at the samples before the requests, free at every one after
      // them: a RESET among the requests would have made it free.
      {"REPORT", {ReportRow("03FF", Used)}, 0},
      UnloadAnswered,
  };
  const int later = 1 + static_cast<int>(refused.size());
  std::vector<std::string> batch = Start();
  batch.push_back("MEMFREE > F0.TXT");
  batch.push_back("PORTWR 3FF 0");
  AddRun(batch, 0, Name + " " + ScratchSample);
  batch.push_back("WAIT 10");
  batch.push_back("PORTWR 3FF FF");
  batch.push_back("ECHO the one before> VOLKA.RPT");
  AddSteps(batch, 1, busy, refused);
  // As long as the removal that an answered UNLOAD starts would take.
  batch.push_back(AwaitRemoval);
  AddSteps(batch, later, Name, afterwards);
  batch.push_back(AwaitRemoval);
  batch.push_back("MEMFREE > F1.TXT");

  const DosRun run = Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  ExpectSteps(run, 1, refused);
  ExpectSteps(run, later, afterwards);
  // The refused REPORT moved the old report to the backup and wrote none,
  // so the later one found no VOLKA.RPT to move.
  EXPECT_EQ(run.File("VOLKA.BAK"), "the one before\r\n");
  EXPECT_EQ(run.File("VOLKA.RPT"), Joined(afterwards[1].screen));
  const Memory before = MemoryIn(run.File("F0.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  EXPECT_EQ(MemoryIn(run.File("F1.TXT")).line, before.line)
      << "every paragraph, vector and EMS page back after UNLOAD";
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosResidentTest, ::testing::ValuesIn(Pcs),
                         [](const auto& pc) { return pc.param.name; });

// Requests that come while an unload is pending, on the PCs where they can
// be timed within the first attempt's 9 ticks: in DOSBox the shell's lines
// take no emulated time and a round's runs after UNLOAD took 1 tick in all.
// In the FreeDOS PC a VOLKA run takes about 4 ticks and CALL RCSAVE about
// 20, so a second request does not reliably come before the first attempt,
// and that attempt often finds the shell's PSP current (a batch line, DOS
// loading the next program) and removes the copy: measured, one request
// ended alike whether it came before the attempt or after it.
class DosPendingUnloadTest : public DosResidentTest {};

// Each such request is not answered (117, 116 for UNLOAD) and uses up one
// of the two attempts: after one the second attempt removes the copy;
// after two the kernel stays, inert, and a new SAMPLE installs beside it
// and unloads whole.
TEST_P(DosPendingUnloadTest, RequestDuringUnloadIsNotAnsweredAndUsesUpAnAttempt) {
  const ResidentStep status = {"STATUS", ErrorRows(NotInMemory), 17};
  const ResidentStep unload = {"UNLOAD", ErrorRows(NotInMemory), 16};
  const struct {
    std::vector<ResidentStep> requests;  // straight after UNLOAD
    bool removed;                        // else the kernel stays, inert
  } rounds[] = {
      {{status}, true},
      {{status, status}, false},
      {{unload}, true},
  };
  const ResidentStep sample = {ScratchSample, ScratchSettings(SwapRows()), 0};
  std::vector<std::string> batch = Start();
  for (std::size_t k = 0; k < std::size(rounds); ++k) {
    const std::string id = std::to_string(k);
    const int first = 10 * static_cast<int>(k);
    batch.push_back("MEMFREE > B" + id + ".TXT");
    AddSteps(batch, first, Name, {sample});
    batch.push_back("MEMFREE > K" + id + ".TXT");
    AddSteps(batch, first + 1, Name, {UnloadAnswered});
    AddSteps(batch, first + 2, Name, rounds[k].requests);
    batch.push_back("MEMFREE > P" + id + ".TXT");
    ListSwapDirectory(batch, "P" + id);
    batch.push_back(AwaitRemoval);
    batch.push_back("MEMFREE > A" + id + ".TXT");
  }

  const DosRun run = Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  for (std::size_t k = 0; k < std::size(rounds); ++k) {
    SCOPED_TRACE("round " + std::to_string(k));
    const std::string id = std::to_string(k);
    const int first = 10 * static_cast<int>(k);
    ASSERT_TRUE(Installed(run, first));
    ExpectSteps(run, first, {sample, UnloadAnswered});
    ExpectSteps(run, first + 2, rounds[k].requests);
    const Memory start = MemoryIn(run.File("B" + id + ".TXT"));
    const Memory resident = MemoryIn(run.File("K" + id + ".TXT"));
    const Memory pending = MemoryIn(run.File("P" + id + ".TXT"));
    const Memory end = MemoryIn(run.File("A" + id + ".TXT"));
    ASSERT_GT(start.largest, 0) << run.File("B" + id + ".TXT");
    EXPECT_EQ(pending.largest, resident.largest) << "the requests came before the removal";
    EXPECT_EQ(pending.emsPages, start.emsPages) << "the swap area went at UNLOAD";
    EXPECT_FALSE(SwapFileListed(run, "P" + id)) << Pc().swapFile << " after UNLOAD";
    if (rounds[k].removed) {
      EXPECT_EQ(end.line, start.line) << "every paragraph, vector and EMS page back";
    } else {
      EXPECT_EQ(end.largest, resident.largest) << "the kernel stays, no more, no less";
      EXPECT_EQ(end.vectors, resident.vectors) << "the inert kernel keeps its vectors";
      EXPECT_EQ(end.emsPages, start.emsPages);
    }
  }
}

std::vector<ResidentPc> DosBoxPcs() {
  std::vector<ResidentPc> pcs;
  for (const ResidentPc& pc : Pcs) {
    if (pc.pc.kind == "dosbox") pcs.push_back(pc);
  }
  return pcs;
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosPendingUnloadTest, ::testing::ValuesIn(DosBoxPcs()),
                         [](const auto& pc) { return pc.param.name; });

}  // namespace
}  // namespace volka::dos_e2e
