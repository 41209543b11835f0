// The resident copy of the DOS edition on the rig's PCs, one boot per
// case: a whole session as the Linux edition shows it, with each swap
// area; a sampled port that changes; a failed report; a foreground
// program during many wakes; UNLOAD under a TSR loaded after the copy;
// requests refused while print screen is at work or with the swap file
// deleted; UNLOAD removing the copy at once, whoever started it; requests
// from a program loaded high; and the memory the copy keeps and gives
// back, read by MEMFREE.COM. Ctrl-C, Ctrl-Break and a swap drive gone
// during a request are in dos_resident_fault_test.cc.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/dos/dos_resident.h"
#include "e2e/dos/dos_rig.h"
#include "test_support/resident_session.h"

namespace volka::dos_e2e {
namespace {

namespace fs = std::filesystem;

class DosResidentTest : public ::testing::TestWithParam<ResidentPc> {
 protected:
  const ResidentPc& Pc() const { return GetParam(); }
};

// The session of the shared table, command by command, screen and exit
// code as on Linux (times aside); the reports and their backups; the
// memory kept while resident and all of it back at once after UNLOAD (the
// STATUS straight after it finds no copy either). The PC
// without expanded memory first fails to install with TMP naming a
// directory that is not there.
TEST_P(DosResidentTest, WholeSessionAsOnLinux) {
  const std::vector<ResidentStep> steps = WholeSession(Pc().SwapRows());
  const std::vector<ResidentStep> missing = MissingSwapDirectory();
  const bool tryMissing = Pc().pc.kind == "freedos";
  std::vector<std::string> batch = Pc().Start();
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
      Pc().ListSwapDirectory(batch, "1");
    }
    if (steps[i].writesReport) {
      batch.push_back("COPY VOLKA.RPT P" + id + ".TXT > NUL");
      batch.push_back("COPY VOLKA.BAK B" + id + ".TXT > NUL");
    }
  }
  batch.push_back("MEMFREE > F2.TXT");
  Pc().ListSwapDirectory(batch, "2");

  const DosRun run = Pc().Run(batch);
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
  // Measured on every PC and swap area: 2,752 bytes for this range of 4
  // ports.
  EXPECT_LE(keptBytes, 2752) << "conventional memory kept while resident";
  if (Pc().ems) {
    EXPECT_LT(resident.emsPages, before.emsPages) << "the image in expanded memory";
  } else {
    EXPECT_TRUE(Pc().SwapFileListed(run, "1")) << Pc().swapFile << " while resident: " << run.File("L1.TXT");
    EXPECT_FALSE(Pc().SwapFileListed(run, "2")) << Pc().swapFile << " after UNLOAD";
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
  std::vector<std::string> batch = Pc().Start();
  std::vector<std::string> more;
  const bool freedos = Pc().pc.kind == "freedos";
  std::string fill;
  if (freedos) {
    // The floppy filled but for one cluster: a whole report takes it, and
    // the first write of every report after it fails. The cluster's size is
    // what a file of 3 bytes takes.
    const DosRun empty =
        RunInDos(Pc().pc, {"DIR A:\\ > D.TXT", "ECHO x> A:\\X.TXT", "DIR A:\\ > E.TXT"}, {});
    std::uint64_t bytesFree[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::string listing = empty.File(i == 0 ? "D.TXT" : "E.TXT");
      const std::size_t free = listing.rfind(" bytes free");
      ASSERT_NE(free, std::string::npos) << listing;
      std::string digits;
      for (std::size_t at = listing.rfind(' ', free - 1) + 1; at < free; ++at) {
        if (listing[at] != ',') digits += listing[at];
      }
      bytesFree[i] = std::stoull(digits);
    }
    ASSERT_GT(bytesFree[0], bytesFree[1]);
    fill = (fs::temp_directory_path() / ("RPTF" + std::to_string(getpid() % 10000) + ".DAT")).string();
    std::ofstream(fill, std::ios::binary).close();
    fs::resize_file(fill, bytesFree[1]);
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
  // On the floppy a whole report first, the one VOLKA.BAK must keep.
  if (freedos) batch.push_back("C:\\" + Name + " REPORT > NUL");
  if (freedos) batch.push_back("CALL C:\\RCSAVE.BAT C:\\RW.TXT");
  if (freedos) batch.push_back("CLS");
  batch.push_back("C:\\" + Name + " REPORT > C:\\O3.TXT");
  batch.push_back("CALL C:\\RCSAVE.BAT C:\\R3.TXT");
  batch.push_back("C:\\SCRDUMP C:\\S3.TXT");
  if (freedos) {
    batch.push_back("COPY A:\\VOLKA.RPT C:\\A3.TXT > NUL");
    // The next REPORT finds no cut report to move over the whole one.
    batch.push_back("C:\\" + Name + " REPORT > NUL");
    batch.push_back("CALL C:\\RCSAVE.BAT C:\\RN.TXT");
    batch.push_back("COPY A:\\VOLKA.RPT C:\\AN.TXT > NUL");
    batch.push_back("COPY A:\\VOLKA.BAK C:\\BN.TXT > NUL");
  }
  batch.push_back("C:");
  batch.push_back("CD \\");
  batch.push_back("WAIT 10");
  AddRun(batch, 4, Name + " STATUS");
  AddRun(batch, 5, Name + " REPORT");
  AddRun(batch, 6, Name + " RESET");
  batch.push_back("WAIT 10");
  AddRun(batch, 7, Name + " REPORT");
  AddRun(batch, 8, Name + " UNLOAD");
  AddRun(batch, 9, Name + " STATUS");
  Pc().ListSwapDirectory(batch, "9");

  const DosRun run = Pc().Run(batch, more);
  if (!fill.empty()) fs::remove(fill);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const std::vector<std::string> settings = ScratchSettings(Pc().SwapRows());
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
      {9, ErrorRows(NotInMemory), 17},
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
    EXPECT_EQ(SavedExitCode(run.File("RW.TXT")), 0) << "the whole report on the floppy";
    EXPECT_FALSE(run.Has("A3.TXT")) << "no cut report stays: " << run.File("A3.TXT");
    EXPECT_EQ(SavedExitCode(run.File("RN.TXT")), 39 + 156) << "the next report fails too";
    EXPECT_FALSE(run.Has("AN.TXT")) << run.File("AN.TXT");
    EXPECT_EQ(run.File("BN.TXT"), Joined({ReportRow("03FF", Used)}))
        << "VOLKA.BAK is the last whole report";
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
  EXPECT_FALSE(Pc().SwapFileListed(run, "9")) << "the swap file is gone";
}

// A program in the foreground while the copy samples a range at every
// tick: its memory, its registers and DOS's answers to it stay as they
// were over 100 wakes, and the copy still answers afterwards.
TEST_P(DosResidentTest, ForegroundProgramKeepsItsMemoryDuringManyWakes) {
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("MEMSUM 10 > M0.TXT");
  AddRun(batch, 0, Name + " SAMPLE 1 $300 128");
  batch.push_back("MEMSUM 100 > M1.TXT");
  batch.push_back("CALL RCSAVE Q1.TXT");
  AddRun(batch, 1, Name + " STATUS");
  AddRun(batch, 2, Name + " UNLOAD");
  AddRun(batch, 3, Name + " STATUS");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(run.File("M0.TXT").starts_with("intact: ")) << "without a copy: " << run.File("M0.TXT");
  ASSERT_TRUE(Installed(run, 0));
  EXPECT_TRUE(run.File("M1.TXT").starts_with("intact: ")) << run.File("M1.TXT");
  EXPECT_EQ(SavedExitCode(run.File("Q1.TXT")), 0);
  const std::vector<std::string> settings =
      SettingsRows(Pc().SwapRows(), "Sampled I/O range  : [$0300..$037F]", "1 tick");
  EXPECT_EQ(WithoutTimes(ShownBy(run, 1).screen), StatusRows(settings));
  EXPECT_EQ(ShownBy(run, 1).exitCode, 0);
  EXPECT_EQ(ShownBy(run, 2).exitCode, 0);
  EXPECT_EQ(ShownBy(run, 3).exitCode, 17);
}

// STACKUSE's line in `file`: the kernel's stack used so far, with room
// left below it for the hardware interrupts and the handlers they chain
// to, which nest on the kernel's stack during any wake.
void ExpectStackRoom(const DosRun& run, const std::string& file) {
  constexpr long NestedInterruptBytes = 128;
  long used = -1, size = -1;
  const std::string line = run.File(file);
  ASSERT_EQ(std::sscanf(line.c_str(), "stack: %ld of %ld", &used, &size), 2) << file << ": " << line;
  std::cout << file << ": " << line;
  EXPECT_GT(used, 0) << file;
  EXPECT_LE(used + NestedInterruptBytes, size) << file << ": the deepest wake so far";
}

// The kernel's stack, as STACKUSE.COM reads what the wakes left of its
// fill: timer wakes over the whole table while a foreground program runs,
// then a session of requests on top of them. The memory kept for the
// whole table, the most verdict bits a range can need.
TEST_P(DosResidentTest, KernelStackLeavesRoomForNestedInterrupts) {
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("MEMFREE > F0.TXT");
  AddRun(batch, 0, Name + " SAMPLE 1 0 1023");
  batch.push_back("MEMFREE > F1.TXT");
  batch.push_back("MEMSUM 40 > M1.TXT");
  batch.push_back("STACKUSE > K1.TXT");
  const char* const requests[] = {"SAMPLE 1 0 1023", "STATUS", "REPORT", "RESET", "REPORT"};
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    AddRun(batch, static_cast<int>(1 + i), Name + " " + requests[i]);
  }
  batch.push_back("STACKUSE > K2.TXT");
  AddRun(batch, 9, Name + " UNLOAD");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const long keptBytes =
      (MemoryIn(run.File("F0.TXT")).largest - MemoryIn(run.File("F1.TXT")).largest) * 16;
  EXPECT_GT(keptBytes, 0) << run.File("F1.TXT");
  // Measured on every PC and swap area: 3,008 bytes.
  EXPECT_LE(keptBytes, 3072) << "conventional memory kept while resident, 256 bytes of bits";
  EXPECT_TRUE(run.File("M1.TXT").starts_with("intact: ")) << run.File("M1.TXT");
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    EXPECT_EQ(ShownBy(run, static_cast<int>(1 + i)).exitCode, i == 0 ? 14 : 0) << requests[i];
  }
  EXPECT_EQ(ShownBy(run, 9).exitCode, 0);
  for (const char* file : {"K1.TXT", "K2.TXT"}) ExpectStackRoom(run, file);
}

// A TSR loaded after the copy, by the vectors it hooks, and the one the
// refused UNLOAD names.
struct LaterTsr {
  const char* vectors;  // HOOKTSR's
  const char* named;
};

const LaterTsr LaterTsrs[] = {
    {"08 2F", "08h"},  // the timer and the multiplex interrupt, as any TSR
    {"2F 13", "2Fh"},
    {"10 13", "13h"},  // named by the order, not by the hooking
};

void PrintTo(const LaterTsr& tsr, std::ostream* out) { *out << "HOOKTSR " << tsr.vectors; }

class DosLaterTsrTest : public ::testing::TestWithParam<std::tuple<ResidentPc, LaterTsr>> {
 protected:
  const ResidentPc& Pc() const { return std::get<0>(GetParam()); }
  const LaterTsr& Held() const { return std::get<1>(GetParam()); }
};

// UNLOAD while a TSR loaded after the copy (HOOKTSR.COM) holds some of
// its vectors: the copy is not removed, names the first held one in the
// order 08h, 2Fh, 13h, 25h, 26h, 10h, 67h, and goes on as it was: it
// answers, it samples (the port changed after the UNLOAD is reported
// used), a new SAMPLE finds it, and a second UNLOAD is refused alike.
// Memory, vectors and the swap area stay as they were with both resident.
TEST_P(DosLaterTsrTest, UnloadUnderALaterTsrIsRefusedAndTheCopyGoesOn) {
  const std::vector<std::string> settings = ScratchSettings(Pc().SwapRows());
  std::vector<std::string> notRemoved = {"Uninstalling Z&O Volkaport..."};
  for (const std::string& row :
       ScreenRows(std::string("Z&O Volkaport: Not removed, INT ") + Held().named +
                  " is held by a program loaded later; unload it first!")) {
    notRemoved.push_back(row);
  }
  const ResidentStep unload = {"UNLOAD", notRemoved, 18};
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("PORTWR 3FF FF");
  AddSteps(batch, 0, Name, {{ScratchSample, settings, 0}});
  batch.push_back(std::string("HOOKTSR ") + Held().vectors);
  batch.push_back("MEMFREE > F1.TXT");
  Pc().ListSwapDirectory(batch, "1");
  AddSteps(batch, 1, Name, {unload});
  batch.push_back("PORTWR 3FF 0");
  batch.push_back("WAIT 10");
  const std::vector<ResidentStep> afterwards = {
      {"STATUS", StatusRows(settings), 0},
      {"REPORT", {ReportRow("03FF", Used)}, 0},
      AlreadyInstalled,
      unload,
      {"STATUS", StatusRows(settings), 0},
  };
  AddSteps(batch, 2, Name, afterwards);
  batch.push_back("MEMFREE > F2.TXT");
  Pc().ListSwapDirectory(batch, "2");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  ExpectSteps(run, 1, {unload});
  ExpectSteps(run, 2, afterwards);
  const Memory hooked = MemoryIn(run.File("F1.TXT"));
  ASSERT_GT(hooked.largest, 0) << run.File("F1.TXT");
  EXPECT_EQ(MemoryIn(run.File("F2.TXT")).line, hooked.line)
      << "every paragraph, vector and EMS page as it was with both resident";
  if (!Pc().ems) {
    EXPECT_TRUE(Pc().SwapFileListed(run, "1")) << run.File("L1.TXT");
    EXPECT_TRUE(Pc().SwapFileListed(run, "2")) << "the swap file is kept: " << run.File("L2.TXT");
  }
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosLaterTsrTest,
                         ::testing::Combine(::testing::ValuesIn(Pcs),
                                            ::testing::ValuesIn(LaterTsrs)),
                         [](const auto& run) {
                           std::string name = std::get<0>(run.param).name + "_Holding";
                           for (const char* at = std::get<1>(run.param).vectors; *at; ++at) {
                             if (*at != ' ') name += *at;
                           }
                           return name;
                         });

// While print screen is at work (BUSYRUN.COM sets its status byte for the
// run of the program it starts) the copy cannot run: REPORT, RESET,
// STATUS and UNLOAD ask again for about a second and end with the fault
// line of a refused request, nothing done. A second SAMPLE is answered by
// the kernel itself, busy or not: 114. The copy goes on as it was: it
// answers, its samples are kept and it still unloads whole.
TEST_P(DosResidentTest, RequestWhilePrintScreenIsAtWorkIsRefusedAndChangesNothing) {
  const std::string busy = "BUSYRUN " + OnC;
  const std::vector<ResidentStep> refused = {
      AlreadyInstalled,
      RequestFault("STATUS", Refused),
      RequestFault("REPORT", Refused),
      RequestFault("RESET", Refused),
      RequestFault("UNLOAD", Refused),
  };
  const std::vector<std::string> settings = ScratchSettings(Pc().SwapRows());
  const std::vector<ResidentStep> afterwards = {
      {"STATUS", StatusRows(settings), 0},
      // Used at the samples before the requests, free at every one after
      // them: a RESET among the requests would have made it free.
      {"REPORT", {ReportRow("03FF", Used)}, 0},
      UnloadAnswered,
  };
  const int later = 1 + static_cast<int>(refused.size());
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("MEMFREE > F0.TXT");
  batch.push_back("PORTWR 3FF 0");
  AddRun(batch, 0, Name + " " + ScratchSample);
  batch.push_back("WAIT 10");
  batch.push_back("PORTWR 3FF FF");
  batch.push_back("ECHO the one before> VOLKA.RPT");
  AddSteps(batch, 1, busy, refused);
  AddSteps(batch, later, Name, afterwards);
  batch.push_back("MEMFREE > F1.TXT");

  const DosRun run = Pc().Run(batch);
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
      << "every paragraph, vector and EMS page back at once after UNLOAD";
}

// UNLOAD removes the copy during its own request, whoever started SAMPLE:
// the STATUS straight after it finds no copy, and MEMFREE straight after
// that finds every paragraph, vector and EMS page back and the swap file
// gone. The process that ran SAMPLE may be long gone (a secondary shell, a
// program that started it and ended), and SAMPLE and UNLOAD may follow
// each other with nothing between.
TEST_P(DosResidentTest, UnloadRemovesTheCopyAtOnceWhoeverStartedIt) {
  const struct {
    const char* name;
    std::string starter;  // what SAMPLE is run by
    int times;            // SAMPLE and UNLOAD, one after the other
  } rounds[] = {
      {"from the batch", Name, 1},
      {"from a secondary shell", "%COMSPEC% /C " + Name, 1},
      {"from a program that ends", "PARENT " + OnC, 1},
      {"twice in a row", Name, 2},
  };
  const ResidentStep sample = {ScratchSample, ScratchSettings(Pc().SwapRows()), 0};
  std::vector<std::string> batch = Pc().Start();
  for (std::size_t k = 0; k < std::size(rounds); ++k) {
    const std::string id = std::to_string(k);
    int n = 10 * static_cast<int>(k);
    batch.push_back("MEMFREE > B" + id + ".TXT");
    for (int i = 0; i < rounds[k].times; ++i) {
      AddSteps(batch, n++, rounds[k].starter, {sample});
      AddSteps(batch, n++, Name, {UnloadAnswered});
    }
    AddSteps(batch, n, Name, {NobodyAnswers});
    batch.push_back("MEMFREE > A" + id + ".TXT");
    Pc().ListSwapDirectory(batch, "A" + id);
  }

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  for (std::size_t k = 0; k < std::size(rounds); ++k) {
    SCOPED_TRACE(rounds[k].name);
    const std::string id = std::to_string(k);
    int n = 10 * static_cast<int>(k);
    for (int i = 0; i < rounds[k].times; ++i, n += 2) {
      EXPECT_TRUE(Installed(run, n));
      ExpectSteps(run, n, {sample, UnloadAnswered});
    }
    ExpectSteps(run, n, {NobodyAnswers});
    const Memory start = MemoryIn(run.File("B" + id + ".TXT"));
    ASSERT_GT(start.largest, 0) << run.File("B" + id + ".TXT");
    EXPECT_EQ(MemoryIn(run.File("A" + id + ".TXT")).line, start.line)
        << "every paragraph, vector and EMS page back at once";
    EXPECT_FALSE(Pc().SwapFileListed(run, "A" + id)) << run.File("L" + id + ".TXT");
  }
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosResidentTest, ::testing::ValuesIn(Pcs),
                         [](const auto& pc) { return pc.param.name; });

// The swap file deleted under the copy, on the PCs that swap to a file:
// STATUS and REPORT cannot bring the image in and are refused; a second
// SAMPLE is still answered by the kernel; UNLOAD needs no image and
// removes the copy, every paragraph and vector back at once; a new SAMPLE
// then installs with a new swap file and unloads whole.
class DosSwapFileTest : public DosResidentTest {};

TEST_P(DosSwapFileTest, SwapFileDeletedRefusesRequestsAndUnloadStillRemovesTheCopy) {
  const ResidentStep sample = {ScratchSample, ScratchSettings(Pc().SwapRows()), 0};
  const std::vector<ResidentStep> withoutFile = {
      RequestFault("STATUS", Refused),
      RequestFault("REPORT", Refused),
      AlreadyInstalled,
      UnloadAnswered,
      NobodyAnswers,
  };
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("MEMFREE > F0.TXT");
  AddSteps(batch, 0, Name, {sample});
  Pc().ListSwapDirectory(batch, "0");
  Pc().DeleteSwapFile(batch);
  Pc().ListSwapDirectory(batch, "1");
  AddSteps(batch, 1, Name, withoutFile);
  batch.push_back("MEMFREE > F1.TXT");
  AddSteps(batch, 10, Name, {sample, UnloadAnswered});
  batch.push_back("MEMFREE > F2.TXT");
  Pc().ListSwapDirectory(batch, "2");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  ASSERT_TRUE(Pc().SwapFileListed(run, "0")) << run.File("L0.TXT");
  ASSERT_FALSE(Pc().SwapFileListed(run, "1")) << "not deleted: " << run.File("L1.TXT");
  ExpectSteps(run, 1, withoutFile);
  const Memory before = MemoryIn(run.File("F0.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  EXPECT_EQ(MemoryIn(run.File("F1.TXT")).line, before.line)
      << "every paragraph and vector back at once after UNLOAD";
  ASSERT_TRUE(Installed(run, 10));
  ExpectSteps(run, 10, {sample, UnloadAnswered});
  EXPECT_EQ(MemoryIn(run.File("F2.TXT")).line, before.line) << "the new copy gave back all it took";
  EXPECT_FALSE(Pc().SwapFileListed(run, "2")) << run.File("L2.TXT");
}

// The kernel speaks itself, through the BIOS's screen on its own stack,
// when the image is out of reach: an UNLOAD with the swap file deleted,
// refused under a TSR holding INT 10h and 13h (so that the copy stays for
// STACKUSE to read), shows both of its lines.
TEST_P(DosSwapFileTest, KernelStackLeavesRoomWhenTheKernelSpeaksItself) {
  std::vector<std::string> batch = Pc().Start();
  AddRun(batch, 0, Name + " SAMPLE 1 0 1023");
  batch.push_back("HOOKTSR 10 13");
  Pc().DeleteSwapFile(batch);
  AddRun(batch, 1, Name + " UNLOAD");
  batch.push_back("STACKUSE > K1.TXT");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  ASSERT_TRUE(Installed(run, 0));
  const Shown unload = ShownBy(run, 1);
  ASSERT_GE(unload.screen.size(), 2u) << Joined(unload.screen);
  EXPECT_EQ(unload.screen[0], "Uninstalling Z&O Volkaport...");
  EXPECT_TRUE(unload.screen[1].starts_with("Z&O Volkaport: Not removed, INT 13h")) << unload.screen[1];
  EXPECT_EQ(unload.exitCode, 18);
  ExpectStackRoom(run, "K1.TXT");
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosSwapFileTest, ::testing::ValuesIn(FileSwapPcs()),
                         [](const auto& pc) { return pc.param.name; });

// Requests from a VOLKA loaded high (LH, LOADHIGH: its PSP in an upper
// memory block) are served like any other; only going resident from
// there is refused. Only DOSBox without expanded memory can show it, as
// measured: its XMS gives 127 KB of upper memory, and there LH VOLKA
// SAMPLE ends with error 1, so VOLKA is loaded high. With EMS on, its
// page frame leaves a 63 KB block, too small for VOLKA, which LH then
// loads low (SAMPLE installs); the FreeDOS PC loads no memory manager, so
// it has no upper memory at all.
class DosLoadHighTest : public DosResidentTest {};

TEST_P(DosLoadHighTest, RequestsFromAProgramLoadedHighAreServed) {
  const std::vector<std::string> settings = ScratchSettings(Pc().SwapRows());
  std::vector<std::string> refusedRows = settings;
  refusedRows.push_back("Z&O Volkaport: Error #1 at address $0000002F!");
  const ResidentStep sampleHigh = {ScratchSample, refusedRows, 1 + 156};
  const ResidentStep sample = {ScratchSample, settings, 0};
  const std::vector<ResidentStep> high = {
      {"STATUS", StatusRows(settings), 0},
      {"REPORT", {ReportRow("03FF", Free)}, 0},
      {"RESET", {".Reset done!"}, 0},
      AlreadyInstalled,
      UnloadAnswered,
      NobodyAnswers,
  };
  std::vector<std::string> batch = Pc().Start();
  batch.push_back("PORTWR 3FF FF");
  batch.push_back("MEMFREE > F0.TXT");
  AddSteps(batch, 0, "LH " + Name, {sampleHigh});
  batch.push_back("MEMFREE > F1.TXT");
  AddSteps(batch, 1, Name, {sample});
  batch.push_back("WAIT 5");
  AddSteps(batch, 2, "LOADHIGH " + Name, high);
  batch.push_back("MEMFREE > F2.TXT");

  const DosRun run = Pc().Run(batch);
  ASSERT_EQ(run.rigExitCode, 0);
  const Memory before = MemoryIn(run.File("F0.TXT"));
  ASSERT_GT(before.largest, 0) << run.File("F0.TXT");
  ExpectSteps(run, 0, {sampleHigh});
  EXPECT_EQ(MemoryIn(run.File("F1.TXT")).line, before.line) << "nothing stays from upper memory";
  ASSERT_TRUE(Installed(run, 1));
  ExpectSteps(run, 2, high);
  EXPECT_EQ(MemoryIn(run.File("F2.TXT")).line, before.line)
      << "every paragraph and vector back after UNLOAD";
  EXPECT_EQ(run.File("VOLKA.RPT"), Joined(high[1].screen));
}

std::vector<ResidentPc> UpperMemoryPcs() {
  std::vector<ResidentPc> pcs;
  for (const ResidentPc& pc : Pcs) {
    if (pc.name == "dosbox_without_ems") pcs.push_back(pc);
  }
  return pcs;
}

INSTANTIATE_TEST_SUITE_P(RigPcs, DosLoadHighTest, ::testing::ValuesIn(UpperMemoryPcs()),
                         [](const auto& pc) { return pc.param.name; });

}  // namespace
}  // namespace volka::dos_e2e
