// VMAP.EXE on the rig's two DOS PCs: the map of a survey made there equals
// volka-map's of the same bytes (the Linux build's, with no claims), its
// rows cut to 79 columns and the free blocks written as volka takes them
// on DOS; the input from a file, a pipe or a report; the pause at each
// screenful on the screen (answered by keys put into the BIOS keyboard
// buffer first) and none when redirected; the errors and their exit codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/dos/dos_rig.h"

#include <regex>

namespace volka::dos_e2e {
namespace {

namespace fs = std::filesystem;

const std::string Volka = VOLKA_DOS_EXECUTABLE;
const std::string Vmap = VOLKA_DOS_MAP;
const std::string KeyStuff = VOLKA_DOS_KEY_STUFF;
const std::string PcFacts = VOLKA_DOS_PC_FACTS;
const std::string Fence = VOLKA_DOS_MEMORY_FENCE;

std::vector<std::string> Lines(const std::string& text, char end = '\n') {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + 1;
  }
  return lines;
}

// What the Linux volka-map prints for `input`, with no claims.
std::string LinuxMap(const std::string& input) {
  const fs::path file = fs::temp_directory_path() / ("vmap-input-" + std::to_string(getpid()));
  std::ofstream(file, std::ios::binary) << input;
  const std::string command = std::string(VOLKA_MAP_BINARY) + " --ioports /dev/null < " +
                              file.string();
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    pclose(pipe);
  }
  fs::remove(file);
  return out;
}

// A line as VMAP fits it to 79 columns.
std::string Fitted(const std::string& line) {
  return line.size() <= 79 ? line : line.substr(0, 76) + "...";
}

// The free blocks of the text from the "Free blocks" line on, as words,
// the DOS notation turned into Linux's.
std::vector<std::string> BlockWords(const std::vector<std::string>& lines) {
  std::vector<std::string> words;
  bool in = false;
  for (const std::string& line : lines) {
    if (line.starts_with("Free blocks")) in = true;
    if (!in) continue;
    if (line.empty()) break;  // the facts of the PC may follow
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t start = line.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(line.find(' ', start), line.size());
      std::string word = line.substr(start, end - start);
      if (word.starts_with("$")) word = "0x" + word.substr(1);
      words.push_back(word);
      at = end;
    }
  }
  return words;
}

// VMAP's map (CR LF lines) against volka-map's of the same input: the
// grid and the cells' legend line for line, no claims line, the same
// blocks in the other notation, no line wider than 79 columns.
void ExpectSameMap(const std::string& input, const std::string& dosOut, const std::string& what) {
  const std::vector<std::string> linux = Lines(LinuxMap(input));
  const std::vector<std::string> dos = CrLfLines(dosOut);
  ASSERT_GT(linux.size(), 6U) << what;
  std::vector<std::string> expected;
  std::size_t i = 0;
  for (; i < linux.size() && !linux[i].empty(); ++i) expected.push_back(Fitted(linux[i]));
  expected.push_back("");
  expected.push_back(linux.at(i + 1));  // the cells; the claims line after it is Linux's only
  expected.push_back("");
  for (i += 4; i < linux.size() && !linux[i].starts_with("Free blocks"); ++i) {
  }
  ASSERT_LT(i, linux.size()) << what;
  expected.push_back(linux[i]);
  ASSERT_GE(dos.size(), expected.size()) << what << "\n" << dosOut;
  EXPECT_EQ(std::vector<std::string>(dos.begin(), dos.begin() + static_cast<long>(expected.size())),
            expected)
      << what;
  EXPECT_EQ(BlockWords(dos), BlockWords(linux)) << what;
  for (const std::string& line : dos) EXPECT_LE(line.size(), 79U) << what << ": " << line;
  EXPECT_EQ(dosOut.find("More"), std::string::npos) << what;
}

class VmapTest : public ::testing::TestWithParam<std::string> {
 protected:
  DosPc Pc() const { return {GetParam(), {}}; }
  // DOSBox's shell carries no pipe (it runs the left side alone, into the
  // right side's redirection), so there standard input is a file instead.
  bool Pipes() const { return GetParam() != "dosbox"; }
  std::string Piped(const std::string& left, const std::string& file, const std::string& right) const {
    return Pipes() ? left + " | " + right : right + " < " + file;
  }
};

// A report as the resident copy writes it: the lines without the bytes,
// and the line of a port not sampled yet.
const std::string Report =
    "I/O port $0300 is probably NOT free\r\n"
    "I/O port $0301 is probably free\r\n"
    "I/O port $0302 has not been tested YET: how did you get here ? ;-)\r\n"
    "I/O port $0318 is probably free\r\n";

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const fs::path dir = fs::temp_directory_path() / ("vmap-files-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return (dir / name).string();
}

TEST_P(VmapTest, MapsAsVolkaMapDoesFromAFileAPipeAndAReport) {
  std::string report = Report;
  for (int port = 0x320; port < 0x340; ++port) {
    char line[64];
    std::snprintf(line, sizeof line, "I/O port $%04X is probably free\r\n", port);
    report += line;
  }
  const std::string rpt = WriteFile("VOLKA.RPT", report);
  const std::vector<std::string> batch = {
      "VOLKA M2 $200 512 > SURVEY.TXT",
      "VMAP SURVEY.TXT /N > FILE.TXT",
      "CALL RCSAVE R0.TXT",
      Piped("TYPE SURVEY.TXT", "SURVEY.TXT", "VMAP /N") + " > PIPE.TXT",
      "CALL RCSAVE R1.TXT",
      Pipes() ? "VOLKA M2 $200 512 | VMAP /N > VPIPE.TXT" : "VMAP /N < SURVEY.TXT > VPIPE.TXT",
      "CALL RCSAVE R2.TXT",
      "VMAP C:\\VOLKA.RPT /N > RPT.TXT",
      "CALL RCSAVE R3.TXT",
      "VOLKA M1 FREE > FREE.TXT",
      "VMAP FREE.TXT /N > FREEMAP.TXT",
      "CALL RCSAVE R4.TXT",
      "VOLKA M0 0 1023 > WHOLE.TXT",
      "VMAP WHOLE.TXT /N > WHOLEMAP.TXT",
      "CALL RCSAVE R5.TXT",
  };
  const DosRun run = RunInDos(Pc(), batch, {Volka, Vmap, rpt});
  ASSERT_EQ(run.rigExitCode, 0);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(SavedExitCode(run.File("R" + std::to_string(i) + ".TXT")), 0) << i;
  const std::string survey = run.File("SURVEY.TXT");
  ExpectSameMap(survey, run.File("FILE.TXT"), "VMAP SURVEY.TXT");
  EXPECT_EQ(run.File("PIPE.TXT"), run.File("FILE.TXT")) << "standard input";
  ExpectSameMap(report, run.File("RPT.TXT"), "VMAP VOLKA.RPT");
  ExpectSameMap(run.File("FREE.TXT"), run.File("FREEMAP.TXT"), "VMAP FREE.TXT");
  ExpectSameMap(run.File("WHOLE.TXT"), run.File("WHOLEMAP.TXT"), "VMAP WHOLE.TXT");
  // VOLKA piped in: a survey of its own, so the rows of the ports that
  // change on their own (0308h, 0310h, 03C9h, 03DAh) may differ.
  const std::vector<std::string> piped = CrLfLines(run.File("VPIPE.TXT"));
  const std::vector<std::string> filed = CrLfLines(run.File("FILE.TXT"));
  ASSERT_EQ(piped.size() > 40, true) << run.File("VPIPE.TXT");
  for (std::size_t i = 0; i < 34 && i < piped.size() && i < filed.size(); ++i) {
    if (filed[i].starts_with("0300:") || filed[i].starts_with("0310:") ||
        filed[i].starts_with("03C0:") || filed[i].starts_with("03D0:")) {
      continue;
    }
    EXPECT_EQ(piped[i], filed[i]) << "VOLKA M2 $200 512 | VMAP";
  }
}

// The first rows of a screen dump, and whether the rest is empty.
std::vector<std::string> Rows(const std::vector<std::string>& screen, std::size_t count) {
  std::vector<std::string> rows(screen.begin(), screen.begin() + static_cast<long>(std::min(count, screen.size())));
  for (std::size_t i = count; i < screen.size(); ++i) {
    if (!screen[i].empty()) rows.push_back("(more) " + screen[i]);
  }
  return rows;
}

TEST_P(VmapTest, PausesAtEachScreenfulOnTheScreenOnly) {
  const std::vector<std::string> batch = {
      "VOLKA M2 0 1023 > BIG.TXT",
      "VMAP BIG.TXT /N > MAP.TXT",
      "CALL RCSAVE R0.TXT",
      "VMAP BIG.TXT /N > NUL",
      "CALL RCSAVE R1.TXT",
      // Esc at the first pause: the first screenful, then the end. The keys
      // are put in by the program that runs VMAP: FreeDOS's shell reads
      // the keyboard between two lines of a batch. SCRDUMP by its full path:
      // after such a run, a VMAP run before it and RCSAVE, FreeDOS's shell
      // sometimes answers a bare SCRDUMP with "Bad command or filename"
      // (measured with VOLKA HELP as the child too; a full path is found).
      "CLS",
      "KEYSTUFF 011B : C:\\VMAP.EXE BIG.TXT /N",
      "CALL RCSAVE R2.TXT",
      "C:\\SCRDUMP.COM S2.TXT",
      // A space, then Esc: the second screenful.
      "CLS",
      "KEYSTUFF 3920 011B : C:\\VMAP.EXE BIG.TXT /N",
      "CALL RCSAVE R3.TXT",
      "C:\\SCRDUMP.COM S3.TXT",
      // Ctrl-C at the second pause. FreeDOS finds it in the keyboard buffer
      // while VMAP writes the first screenful, and ends VMAP itself ("^C",
      // exit code 0, as VMAP's own stop): a key typed ahead is not one
      // pressed at the prompt.
      "CLS",
      "KEYSTUFF 1C0D 2E03 : C:\\VMAP.EXE BIG.TXT /N",
      "CALL RCSAVE R4.TXT",
      "C:\\SCRDUMP.COM S4.TXT",
      // Keys enough for every pause: the whole map, ending on its last screen.
      "CLS",
      "KEYSTUFF 3920 3920 3920 3920 : C:\\VMAP.EXE BIG.TXT /N",
      "CALL RCSAVE R5.TXT",
      "C:\\SCRDUMP.COM S5.TXT",
  };
  const DosRun run = RunInDos(Pc(), batch, {Volka, Vmap, KeyStuff});
  ASSERT_EQ(run.rigExitCode, 0);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(SavedExitCode(run.File("R" + std::to_string(i) + ".TXT")), 0) << i;
  const std::vector<std::string> map = CrLfLines(run.File("MAP.TXT"));
  ASSERT_GT(map.size(), 72U) << "64 rows and more: three screenfuls and some";
  const auto lines = [&map](std::size_t from, std::size_t count) {
    return std::vector<std::string>(map.begin() + static_cast<long>(from),
                                    map.begin() + static_cast<long>(std::min(from + count, map.size())));
  };
  // 25 rows: 24 lines, the prompt on the last row, erased after the key.
  EXPECT_EQ(Rows(CrLfLines(run.File("S2.TXT")), 24), lines(0, 24));
  EXPECT_EQ(Rows(CrLfLines(run.File("S3.TXT")), 24), lines(24, 24));
  if (GetParam() == "dosbox") {
    EXPECT_EQ(Rows(CrLfLines(run.File("S4.TXT")), 24), lines(24, 24));
  } else {
    const std::vector<std::string> screen = CrLfLines(run.File("S4.TXT"));
    const auto stop = std::find(screen.begin(), screen.end(), "^C");
    ASSERT_NE(stop, screen.end()) << run.File("S4.TXT");
    // The lines before it, of the first screenful (the "^C" line may
    // have scrolled the screen by one).
    const auto shown = static_cast<std::size_t>(stop - screen.begin());
    ASSERT_GT(shown, 0U);
    const auto first = static_cast<std::size_t>(std::find(map.begin(), map.end(), screen[0]) - map.begin());
    EXPECT_LE(first + shown, 24U);
    EXPECT_EQ(std::vector<std::string>(screen.begin(), stop), lines(first, shown));
  }
  // The end: the last 24 lines on rows 0..23 (the cursor on the last row).
  EXPECT_EQ(Rows(CrLfLines(run.File("S5.TXT")), 24), lines(map.size() - 24, 24));
}

TEST_P(VmapTest, RefusesWhatIsNotVolkasAndSaysSo) {
  const std::string empty = WriteFile("EMPTY.TXT", "");
  const std::string bad = WriteFile("BAD.TXT",
                                    "I/O port $0220 is probably free ($FFFF)\r\nI/O port $0221 is free\r\n");
  std::vector<std::string> batch;
  AddRun(batch, 0, "VMAP NOFILE.TXT");
  AddRun(batch, 1, "VMAP BAD.TXT");
  AddRun(batch, 2, "VMAP EMPTY.TXT");
  AddRun(batch, 3, Piped("TYPE EMPTY.TXT", "EMPTY.TXT", "VMAP"));
  AddRun(batch, 4, "VMAP /X");
  AddRun(batch, 5, "VMAP A.TXT B.TXT");
  AddRun(batch, 6, "VMAP /?");
  AddRun(batch, 7, Piped("TYPE BAD.TXT", "BAD.TXT", "VMAP"));
  AddRun(batch, 8, "VMAP");  // standard input is the keyboard
  const DosRun run = RunInDos(Pc(), batch, {Vmap, empty, bad});
  ASSERT_EQ(run.rigExitCode, 0);
  const struct {
    int exitCode;
    std::string out;
  } expected[] = {
      {2, "File not found - NOFILE.TXT\r\n"},
      {2, "Not a line VOLKA writes - BAD.TXT, line 2: \"I/O port $0221 is free\"\r\n"},
      {1, "No port in the input\r\n"},
      {1, "No port in the input\r\n"},
      {2, "Invalid switch - /X\r\n"},
      {2, "Too many parameters - B.TXT\r\n"},
      {0, ""},
      {2, "Not a line VOLKA writes - standard input, line 2: \"I/O port $0221 is free\"\r\n"},
      {2, "No input: name a file, or pipe VOLKA's output in (VMAP /? for help)\r\n"},
  };
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
    const Shown shown = ShownBy(run, i);
    EXPECT_EQ(shown.exitCode, expected[i].exitCode) << i;
    if (i == 6) {
      EXPECT_TRUE(shown.screen.empty()) << i << ": the help goes to standard output";
      EXPECT_TRUE(shown.out.starts_with("VMAP - draws the map")) << shown.out;
    } else {
      // On the screen, whatever standard output is: standard error.
      EXPECT_EQ(shown.out, "") << i;
      const std::string message = expected[i].out.substr(0, expected[i].out.size() - 2);
      EXPECT_EQ(shown.screen, std::vector<std::string>{message}) << i;
    }
  }
}

// The facts after the map against PCFACTS.COM, an independent reader of
// the same PC in the same boot: the IRQ lines open or masked as the two
// mask registers say, and upper memory's areas, their kinds and the empty
// 16 KB windows as its own walk finds them. /N leaves the facts out.
TEST_P(VmapTest, FactsOfThePcAsAnIndependentReaderReadsThem) {
  const std::vector<std::string> batch = {
      "VOLKA M2 $200 512 > SURVEY.TXT",
      "PCFACTS > BEFORE.TXT",
      "VMAP SURVEY.TXT > MAP.TXT",
      "CALL RCSAVE R0.TXT",
      "PCFACTS > AFTER.TXT",
      "VMAP SURVEY.TXT /N > PLAIN.TXT",
      "CALL RCSAVE R1.TXT",
  };
  const DosRun run = RunInDos(Pc(), batch, {Volka, Vmap, PcFacts});
  ASSERT_EQ(run.rigExitCode, 0);
  EXPECT_EQ(SavedExitCode(run.File("R0.TXT")), 0);
  EXPECT_EQ(SavedExitCode(run.File("R1.TXT")), 0);
  ASSERT_EQ(run.File("BEFORE.TXT"), run.File("AFTER.TXT")) << "the PC changed during the run";
  const std::vector<std::string> reader = CrLfLines(run.File("AFTER.TXT"));
  ASSERT_GE(reader.size(), 2U);
  // "MASKS B8 8E"
  ASSERT_TRUE(reader[0].starts_with("MASKS ")) << reader[0];
  const auto hex = [](const std::string& text) {
    return static_cast<unsigned>(std::stoul(text, nullptr, 16));
  };
  const unsigned masks = hex(reader[0].substr(6, 2)) | hex(reader[0].substr(9, 2)) << 8;
  const std::string map = run.File("MAP.TXT");
  const std::vector<std::string> lines = CrLfLines(map);
  // The map as with /N, then the facts.
  const std::string plain = run.File("PLAIN.TXT");
  ASSERT_TRUE(map.starts_with(plain + "\r\n")) << map;
  EXPECT_EQ(plain.find("IRQs"), std::string::npos);

  // The IRQ table: "   3 masked  COM2 02F8h" in two columns.
  std::map<int, std::string> irqs;
  const std::regex cell(R"((?:^|  ) {1,3}(\d{1,2}) (open|masked)(?: |$))");
  bool inIrqs = false;
  for (const std::string& line : lines) {
    if (line.starts_with("IRQs")) {
      inIrqs = true;
      continue;
    }
    if (!inIrqs) continue;
    if (line.empty()) break;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), cell); it != std::sregex_iterator(); ++it) {
      irqs[std::stoi((*it)[1])] = (*it)[2];
    }
  }
  ASSERT_EQ(irqs.size(), 16U) << map;
  for (int irq = 0; irq < 16; ++irq) {
    EXPECT_EQ(irqs[irq], (masks >> irq & 1) ? "masked" : "open") << "IRQ " << irq;
  }

  // Upper memory: "  C0000h-C9FFFh  option ROM, 40 KB" against "C0000 C9FFF ROM".
  std::vector<std::string> areas, expectedAreas, windows, expectedWindows;
  const std::regex area(R"(^  ([0-9A-F]{5})h-([0-9A-F]{5})h  (option ROM|empty|answers)\b.*)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, area)) {
      const std::string kind = m[3] == "option ROM" ? "ROM" : m[3] == "empty" ? "EMPTY" : "ANSWERS";
      areas.push_back(m[1].str() + " " + m[2].str() + " " + kind);
    }
    if (line.starts_with("  Empty 16 KB windows")) {
      const std::regex base(R"(([0-9A-F]{5})h)");
      for (auto it = std::sregex_iterator(line.begin(), line.end(), base); it != std::sregex_iterator(); ++it) {
        windows.push_back((*it)[1]);
      }
    }
  }
  for (std::size_t i = 1; i < reader.size(); ++i) {
    expectedAreas.push_back(reader[i]);
    if (!reader[i].ends_with(" EMPTY")) continue;
    const unsigned first = hex(reader[i].substr(0, 5));
    const unsigned end = hex(reader[i].substr(6, 5)) + 1;
    for (unsigned base = (first + 0x3FFF) / 0x4000 * 0x4000; base + 0x4000 <= end; base += 0x4000) {
      char text[8];
      std::snprintf(text, sizeof text, "%05X", base);
      expectedWindows.push_back(text);
    }
  }
  EXPECT_EQ(areas, expectedAreas) << map;
  EXPECT_EQ(windows, expectedWindows) << map;
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79U) << line;
}

// VMAP and VOLKA share the runtime that sets the heap's end from the
// memory DOS gave (PSP:02h). Each runs under FENCE in a hole of the given
// size, the memory after its block held and filled with a pattern: with
// the whole 64 KB and with less, where the heap ends at the block's end
// and VMAP runs out of it on a big survey. A write past the block breaks
// the pattern, or the fence's memory control block, and then the FreeDOS
// PC never reaches the batch's next line (measured with a VMAP whose heap
// ran to the segment's end whatever DOS gave). VMAP reads a pipe, as
// `TYPE FILE | VMAP` does.
TEST_P(VmapTest, WritesNothingPastTheMemoryDosGave) {
  struct Case {
    int paragraphs;
    std::string program;
    bool piped;
    int exitCode;  // -1: any the program gives
  };
  const std::vector<Case> cases = {
      {4400, "C:\\VMAP.EXE /N", true, 0},
      {3900, "C:\\VMAP.EXE /N", true, 0},
      {3700, "C:\\VMAP.EXE", true, 2},
      {3640, "C:\\VMAP.EXE", true, 2},
      {4400, "C:\\VOLKA.EXE M2 $200 512", false, 0},
      {2720, "C:\\VOLKA.EXE M2 $200 512", false, -1},
  };
  std::vector<std::string> batch = {"VOLKA M2 0 1023 > SURVEY.TXT"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string fenced =
        "FENCE F" + n + ".TXT " + std::to_string(cases[i].paragraphs) + " " + cases[i].program + " > O" + n + ".TXT";
    batch.push_back(cases[i].piped ? Piped("TYPE SURVEY.TXT", "SURVEY.TXT", fenced) : fenced);
    batch.push_back("CALL RCSAVE R" + n + ".TXT");
  }
  const DosRun run = RunInDos(Pc(), batch, {Volka, Vmap, Fence});
  ASSERT_EQ(run.rigExitCode, 0);
  const std::regex verdict(R"(FENCE END=[0-9A-F]{4} EXIT=(\d+) intact\r\n)");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string what = std::to_string(cases[i].paragraphs) + " paragraphs: " + cases[i].program;
    const std::string line = run.File("F" + n + ".TXT");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, verdict)) << what << ": " << line;
    const int exitCode = std::stoi(m[1]);
    EXPECT_NE(exitCode, 255) << what << ": DOS did not run it";
    if (cases[i].exitCode >= 0) {
      EXPECT_EQ(exitCode, cases[i].exitCode) << what;
    }
    EXPECT_EQ(SavedExitCode(run.File("R" + n + ".TXT")), exitCode) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(RigPcs, VmapTest, ::testing::Values("freedos", "dosbox"));

}  // namespace
}  // namespace volka::dos_e2e
