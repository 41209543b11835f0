// The DOS edition on the rig's two DOS PCs: the command lines that the
// Linux edition answers in its own end-to-end tests, from the same table,
// with the same screen and exit code; surveys against a minimal reader in
// the same boot; the report's backup without a copy; the DOS version check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dos/dos_rig.h"
#include "test_support/line_ends.h"
#include "test_support/command_line_cases.h"
#include "test_support/help_screen.h"
#include "test_support/resident_session.h"

namespace volka::dos_e2e {
namespace {

const std::string Executable = VOLKA_DOS_EXECUTABLE;
const std::string Reader = VOLKA_DOS_READER;
const std::string ContractRunner = VOLKA_DOS_CONTRACT;
const std::string KernelPassCheck = VOLKA_DOS_KERNEL_PASS;
const std::string FaultRun = VOLKA_DOS_FAULT_RUN;
const std::string Name = std::filesystem::path(Executable).stem().string();  // VOLKA
const std::string ReaderName = std::filesystem::path(Reader).stem().string();

std::vector<std::string> HelpRows() {
  std::vector<std::string> rows;
  for (const std::string_view line : HelpScreenLines()) rows.emplace_back(line);
  // The screen dump leaves out the empty rows at its end; the help screen
  // ends with text.
  return rows;
}

// Ports whose bytes change as they are read, or with time, so that the
// reader's two runs agree only by chance: port B (61h: the refresh and the
// timer's output toggle), the NE2000's DMA address (308h) and data port
// (310h), the VGA DAC's data port (3C9h: each read moves its index) and
// the VGA status (3DAh).
bool ChangesOnItsOwn(const std::string& port) {
  for (const char* changing : {"0061", "0308", "0310", "03C9", "03DA"}) {
    if (port == changing) return true;
  }
  return false;
}

// Which of a survey's ports have a line.
enum class Shows { All, Free, Used };

class DosEditionTest : public ::testing::TestWithParam<std::string> {
 protected:
  DosPc Pc(std::vector<std::string> options = {}) const { return {GetParam(), std::move(options)}; }
};

TEST_P(DosEditionTest, CommandLinesAnsweredAsOnLinux) {
  std::vector<const CommandLineCase*> cases;
  std::vector<std::string> batch;
  for (const CommandLineCase& c : CommandLineCases) {
    if (c.edition != Edition::Both) continue;
    AddRun(batch, static_cast<int>(cases.size()), Name + (c.line.empty() ? "" : " ") + std::string(c.line));
    cases.push_back(&c);
  }
  const DosRun run = RunInDos(Pc(), batch, {Executable});
  ASSERT_EQ(run.rigExitCode, 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CommandLineCase& c = *cases[i];
    const Shown shown = ShownBy(run, static_cast<int>(i));
    const std::string line = c.line.empty() ? "(none)" : std::string(c.line);
    EXPECT_EQ(shown.exitCode, c.exitCode) << line;
    EXPECT_EQ(shown.screen, c.message.empty() ? HelpRows() : ErrorRows(c.message)) << line;
    EXPECT_EQ(shown.out, "") << "nothing on standard output: " << line;
  }
}

// Each survey against the reader's reads before and after it: a port that
// held still for the reader shows the reader's line, and no other port has
// a line.
TEST_P(DosEditionTest, SurveysShowWhatAMinimalReaderReads) {
  const struct {
    std::string line;
    std::string readerArguments;  // method, first and last port (hexadecimal)
    Shows shows;
  } surveys[] = {
      {"$378 8", "0 378 37F", Shows::All},
      {"M1 $3F8 8", "1 3F8 3FF", Shows::All},
      {"M2 0 1023", "2 0 3FE", Shows::All},
      {"m3 $3FF 16", "3 3FF 40E", Shows::All},
      {"FREE", "0 200 3FF", Shows::Free},
      {"M1 FREE", "1 200 3FF", Shows::Free},
      {"M2 USED", "2 200 3FF", Shows::Used},
  };
  std::vector<std::string> batch;
  for (std::size_t i = 0; i < std::size(surveys); ++i) {
    const std::string id = std::to_string(i);
    batch.push_back(ReaderName + " " + surveys[i].readerArguments + " > A" + id + ".TXT");
    AddRun(batch, static_cast<int>(i), Name + " " + surveys[i].line);
    batch.push_back(ReaderName + " " + surveys[i].readerArguments + " > B" + id + ".TXT");
  }
  const DosRun run = RunInDos(Pc(), batch, {Executable, Reader});
  ASSERT_EQ(run.rigExitCode, 0);
  for (std::size_t i = 0; i < std::size(surveys); ++i) {
    const auto& survey = surveys[i];
    const std::string id = std::to_string(i);
    const Shown shown = ShownBy(run, static_cast<int>(i));
    EXPECT_EQ(shown.exitCode, 0) << survey.line;
    EXPECT_TRUE(shown.screen.empty()) << survey.line;
    const std::vector<std::string> before = CrLfLines(run.File("A" + id + ".TXT"));
    const std::vector<std::string> after = CrLfLines(run.File("B" + id + ".TXT"));
    ASSERT_EQ(before.size(), after.size()) << survey.line;
    ASSERT_FALSE(before.empty()) << survey.line;
    // The port of each line, "I/O port $XXXX ...", decides where it belongs.
    std::map<std::string, std::string> lines;
    for (const std::string& line : LinesEndingWith(shown.out, StdOutLineEnd(Host::Dos))) {
      ASSERT_TRUE(line.starts_with("I/O port $") && line.size() > 14) << survey.line << ": " << line;
      EXPECT_TRUE(lines.emplace(line.substr(10, 4), line).second) << "twice: " << line;
    }
    std::size_t still = 0;
    for (std::size_t p = 0; p < before.size(); ++p) {
      const std::string port = before[p].substr(10, 4);
      lines.erase(port);
      // It changed while the survey ran, or may have.
      if (before[p] != after[p] || ChangesOnItsOwn(port)) continue;
      ++still;
      const bool looksFree = before[p].find("NOT free") == std::string::npos;
      const bool shows = survey.shows == Shows::All || (survey.shows == Shows::Free) == looksFree;
      const std::string expected = shows ? before[p] : "";
      const std::string found = [&] {
        for (const std::string& line : LinesEndingWith(shown.out, StdOutLineEnd(Host::Dos))) {
          if (line.substr(10, 4) == port) return line;
        }
        return std::string();
      }();
      EXPECT_EQ(found, expected) << survey.line << " at port " << port;
    }
    EXPECT_GT(still, before.size() / 2) << "too few ports held still to judge " << survey.line;
    EXPECT_TRUE(lines.empty()) << survey.line << ": a line for a port outside the range, such as "
                               << (lines.empty() ? "" : lines.begin()->second);
  }
}

// REPORT without a copy still moves the old report aside first, then finds
// nobody to write a new one.
TEST_P(DosEditionTest, ReportWithoutACopyKeepsTheOldReportAsBackup) {
  std::vector<std::string> batch = {"ECHO old report> VOLKA.RPT", "ECHO older report> VOLKA.BAK"};
  AddRun(batch, 0, Name + " REPORT");
  const DosRun run = RunInDos(Pc(), batch, {Executable});
  ASSERT_EQ(run.rigExitCode, 0);
  const Shown shown = ShownBy(run, 0);
  EXPECT_EQ(shown.exitCode, 17);
  EXPECT_EQ(shown.screen, ErrorRows("Nonsense, for program is not in memory"));
  EXPECT_FALSE(run.Has("VOLKA.RPT"));
  EXPECT_EQ(run.File("VOLKA.BAK"), "old report\r\n");
}

TEST_P(DosEditionTest, DosOlderThan310IsRefused) {
  const struct {
    std::string version;
    int exitCode;
  } cases[] = {{"3.00", 2}, {"3.10", 1}};
  for (const auto& c : cases) {
    std::vector<std::string> batch;
    AddRun(batch, 0, Name + " HELP");
    const DosRun run = RunInDos(Pc({"-V", c.version}), batch, {Executable});
    ASSERT_EQ(run.rigExitCode, 0) << c.version;
    const Shown shown = ShownBy(run, 0);
    EXPECT_EQ(shown.exitCode, c.exitCode) << c.version;
    EXPECT_EQ(shown.screen, c.exitCode == 2 ? ErrorRows("DOS version should be 3.1 or later")
                                            : HelpRows())
        << c.version;
  }
}

// A survey whose standard output fills the disk ends with the fault line of
// a short write, never quietly cut and never hung. The disk is the boot
// floppy's: this FreeDOS kernel hangs, for any program, on a write to a
// full FAT16 disk such as C:.
TEST_P(DosEditionTest, FullDiskIsAFaultLine) {
  if (GetParam() == "dosbox") GTEST_SKIP() << "DOSBox's drives are folders of the host's, never full";
  const DosRun empty = RunInDos(Pc(), {"DIR A:\\ > D.TXT"}, {});
  const std::string listing = empty.File("D.TXT");
  const std::size_t free = listing.rfind(" bytes free");
  ASSERT_NE(free, std::string::npos) << listing;
  std::string digits;
  for (std::size_t at = listing.rfind(' ', free - 1) + 1; at < free; ++at) {
    if (listing[at] != ',') digits += listing[at];
  }
  // A file that leaves 8 KB, where 1023 survey lines need 44 KB.
  const long long room = std::stoll(digits);
  ASSERT_GT(room, 8192);
  const std::string fill =
      std::filesystem::temp_directory_path() / ("FILL" + std::to_string(getpid() % 10000) + ".DAT");
  std::ofstream(fill, std::ios::binary).close();
  std::filesystem::resize_file(fill, static_cast<std::uintmax_t>(room - 8192));
  const std::string fillName = std::filesystem::path(fill).filename().string();
  std::vector<std::string> batch = {"COPY " + fillName + " A:\\ > NUL"};
  AddRun(batch, 0, Name + " 0 1023", "A:\\SURVEY.TXT");
  batch.push_back("COPY A:\\SURVEY.TXT C:\\ > NUL");
  const DosRun run = RunInDos(Pc(), batch, {Executable, fill});
  std::filesystem::remove(fill);
  ASSERT_EQ(run.rigExitCode, 0);
  const Shown shown = ShownBy(run, 0);
  EXPECT_EQ(shown.screen, ErrorRows("Error #39 at address $00000040"));
  EXPECT_EQ(shown.exitCode, 39 + 156);
  const std::string written = run.File("SURVEY.TXT");
  EXPECT_GT(written.size(), 4096u);
  EXPECT_LE(written.size(), 8192u);
}

// DOS loads only what a survey runs (the header's page count); any other
// command reads the rest of VOLKA.EXE from the file as it starts. When it
// cannot, the command ends with the fault line, having done nothing: no
// help, no backup of the report, no copy installed. FAULTRUN.COM fails the
// open or the read as a floppy taken out does; a copy of the file cut
// short after the loaded part gives a short read, and still surveys.
TEST_P(DosEditionTest, UnreadableRestIsAFaultLineWithNothingDone) {
  std::ifstream exe(Executable, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), 6u);
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
  };
  const std::size_t lastPage = word(2);
  const std::size_t loaded = word(4) * 512 - (lastPage == 0 ? 0 : 512 - lastPage);
  ASSERT_LT(loaded + 16, image.size()) << "DOS loads the whole file";
  const std::string cut = std::filesystem::temp_directory_path() /
                          ("CUT" + std::to_string(getpid() % 10000) + ".EXE");
  std::ofstream(cut, std::ios::binary).write(image.data(), static_cast<std::streamsize>(loaded + 16));
  const std::string cutName = std::filesystem::path(cut).filename().string();

  const std::string faultRun = "FAULTRUN F ";
  const std::string program = " 1 C:\\" + Name + ".EXE ";
  const struct {
    std::string command;
    int number;
    std::string location;
  } cases[] = {
      {faultRun + "3D" + program + "HELP", 21, "0000003D"},
      {faultRun + "3F" + program + "REPORT", 21, "0000003F"},
      {faultRun + "3D" + program + "SAMPLE 18 $3F8 8", 21, "0000003D"},
      {"CUT\\" + Name + " STATUS", 30, "0000003F"},
      {"CUT\\" + Name + " SAMPLE 18 $3F8 8", 30, "0000003F"},
  };
  std::vector<std::string> batch = {"ECHO old report> VOLKA.RPT", "MD CUT",
                                    "COPY " + cutName + " CUT\\" + Name + ".EXE > NUL"};
  int n = 0;
  for (const auto& c : cases) AddRun(batch, n++, c.command);
  const int status = n++, cutSurvey = n++, survey = n++;
  AddRun(batch, status, Name + " STATUS");
  AddRun(batch, cutSurvey, "CUT\\" + Name + " M2 $3F8 8");
  AddRun(batch, survey, Name + " M2 $3F8 8");
  const DosRun run = RunInDos(Pc(), batch, {Executable, FaultRun, cut});
  std::filesystem::remove(cut);
  ASSERT_EQ(run.rigExitCode, 0);
  n = 0;
  for (const auto& c : cases) {
    const Shown shown = ShownBy(run, n++);
    EXPECT_EQ(shown.screen,
              ErrorRows("Error #" + std::to_string(c.number) + " at address $" + c.location))
        << c.command;
    EXPECT_EQ(shown.exitCode, c.number + 156) << c.command;
  }
  EXPECT_EQ(run.File("VOLKA.RPT"), "old report\r\n");
  EXPECT_FALSE(run.Has("VOLKA.BAK"));
  const Shown none = ShownBy(run, status);
  EXPECT_EQ(none.screen, ErrorRows("Nonsense, for program is not in memory"));
  EXPECT_EQ(none.exitCode, 17);
  const Shown fromCut = ShownBy(run, cutSurvey);
  EXPECT_EQ(fromCut.exitCode, 0);
  // The same ports, each with a line; their bytes may change from read to
  // read (DOSBox's modem status).
  const auto ports = [](const std::string& out) {
    std::vector<std::string> lines = CrLfLines(out);
    for (std::string& line : lines) line = line.substr(0, line.find(" is "));
    return lines;
  };
  EXPECT_EQ(ports(fromCut.out), ports(ShownBy(run, survey).out));
  EXPECT_EQ(CrLfLines(fromCut.out).size(), 8u) << fromCut.out;
}

// The platform contract's checks, the ones the Linux platform and the test
// double pass, on the DOS platform: CTRUN.EXE runs them all in one boot.
TEST_P(DosEditionTest, DosPlatformKeepsThePlatformContract) {
  const bool dosbox = GetParam() == "dosbox";
  const std::vector<std::string> batch = {
      "MD CTDIR",
      "ECHO read only> CTRO.TXT",
      "SET TMP=C:\\TEMP",
      std::string("SET CTSETUP=6.22") + (dosbox ? " EMS" : "") + " RO",
      // No blank before the redirection: FreeCOM would keep it in the tail.
      "CTRUN M2 $3F8>RESULT.TXT",
      "CALL RCSAVE RC.TXT",
  };
  const DosRun run = RunInDos(Pc({"-V", "6.22"}), batch, {ContractRunner});
  ASSERT_EQ(run.rigExitCode, 0);
  const std::vector<std::string> lines = CrLfLines(run.File("RESULT.TXT"));
  ASSERT_FALSE(lines.empty()) << run.File("RESULT.TXT");
  bool failed = false;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("ok ") || line.starts_with("not tried ") ||
                line.starts_with("FAIL "))
        << line;
    if (!line.starts_with("FAIL ")) continue;
    failed = true;
    // DOSBox's own DOS answers 2 (file not found) where DOS answers 3 (a
    // missing directory) or 5 (a directory in the way); nothing else may fail.
    const bool dosboxAnswersTwo = dosbox && line.find(": fault 2 at ") != std::string::npos &&
                                  (line.find(", not fault 3 at ") != std::string::npos ||
                                   line.find(", not fault 5 at ") != std::string::npos);
    EXPECT_TRUE(dosboxAnswersTwo) << line;
  }
  EXPECT_EQ(SavedExitCode(run.File("RC.TXT")), failed ? 1 : 0);
  if (!dosbox) {
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("ok ")) << line;
  }
}

// The resident kernel's sample pass in assembly and the verdict bits it
// keeps give what the core's SamplePass gives: every method, each state a
// port had before, ranges that end at 03FFh, pass it or miss the table.
// KPCHECK.EXE runs its table of cases in one boot.
TEST_P(DosEditionTest, KernelSamplePassAgreesWithTheCore) {
  const DosRun run =
      RunInDos(Pc(), {"KPCHECK > RESULT.TXT", "CALL RCSAVE RC.TXT"}, {KernelPassCheck});
  ASSERT_EQ(run.rigExitCode, 0);
  const std::vector<std::string> lines = CrLfLines(run.File("RESULT.TXT"));
  // Ten rows of ranges, four methods, three states before.
  EXPECT_EQ(lines, std::vector<std::string>{"cases 120"});
  EXPECT_EQ(SavedExitCode(run.File("RC.TXT")), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPcs, DosEditionTest, ::testing::Values("freedos", "dosbox"),
                         [](const auto& pc) { return pc.param; });

}  // namespace
}  // namespace volka::dos_e2e
