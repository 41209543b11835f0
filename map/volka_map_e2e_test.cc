// volka-map end to end: the built volka on the reference PC piped into it,
// its reports read back, and what it refuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "e2e/resident_fixture.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;

// The build passes both paths in as macros: the program under test, and the source tree that holds
// the expected map and the README compared with it.
const std::string MapBinary = VOLKA_MAP_BINARY;
const std::string Source = VOLKA_SOURCE_DIR;

// One process of a pipeline. Spawn puts `binary` in front as argv[0], so `arguments` holds only
// what follows it.
struct Stage {
  std::string binary;
  std::vector<std::string> arguments;
};

// Runs a process in the test's directory, on the built-in reference PC,
// without a controlling terminal.
pid_t Spawn(const Stage& stage, const std::vector<std::string>& env, const std::string& cwd,
            int in, int out, int err) {
  std::vector<std::string> args = {stage.binary};
  args.insert(args.end(), stage.arguments.begin(), stage.arguments.end());
  // These arrays point into the strings of `args` and `environment`. Both vectors must be complete
  // before the first data() is taken and stay unchanged until the exec, because growing one would
  // move its strings.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  std::vector<std::string> environment = env;
  for (auto& e : environment) envp.push_back(e.data());
  // exec finds the end of each array by its null pointer.
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // _exit leaves without running the exit handlers or flushing the stdio buffers the child
    // inherited from the test. Wait then reports 126 for a directory that could not be entered.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    ExecWithStdio(argv.data(), envp.data(), in, out, err);
  }
  return pid;
}

// The exit code, or -1 when the fork failed, the wait failed or a signal ended the process. An
// exit code lies in 0..255, so -1 cannot be mistaken for one. The test of `pid` comes first
// because waitpid(-1) would wait for any child at all.
int Wait(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MapTest : public ResidentTest {
 protected:
  // Built from nothing instead of from the test's own environment, so a NO_COLOR or TERM set where
  // the tests run is not in the list. A test that needs one passes it in `more`.
  std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"VOLKA_MACHINE=pc", "TMPDIR=" + Root("tmp"),
                                    "XDG_RUNTIME_DIR=" + Root("run")};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // The stages joined by pipes, the first reading `input`; what the last
  // one wrote and how it ended. Every other stage must end with 0. The
  // last one runs in `lastEnv` when given, else on the reference PC too.
  RunResult Pipe(const std::vector<Stage>& stages, const std::string& input = "",
                 const std::optional<std::vector<std::string>>& lastEnv = std::nullopt) {
    const std::string in = Root("pipe.in"), out = Root("pipe.out"), err = Root("pipe.err");
    WriteFile(in, input);
    int from = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < stages.size(); ++i) {
      int ends[2] = {-1, -1};
      const bool last = i + 1 == stages.size();
      if (!last && pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
      const int to = last ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                          : ends[1];
      const int errors = open(last ? err.c_str() : "/dev/null",
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      pids.push_back(Spawn(stages[i], last && lastEnv ? *lastEnv : Env(), Cwd(), from, to, errors));
      close(from);
      close(to);
      close(errors);
      from = ends[0];
    }
    RunResult result;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      const int code = Wait(pids[i]);
      if (i + 1 < pids.size()) {
        EXPECT_EQ(code, 0) << stages[i].binary;
      }
      result.exitCode = code;
    }
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  RunResult Map(const std::vector<std::string>& arguments, const std::string& input = "") {
    return Pipe({{MapBinary, arguments}}, input);
  }

  // volka-map given a few seconds: one that waits is killed, and shows as
  // exit code -1. Standard input is `input`, or the descriptor `in`.
  RunResult MapWithin(const std::vector<std::string>& arguments, const std::string& input,
                      int in = -1) {
    const std::string inPath = Root("within.in"), out = Root("within.out"),
                      err = Root("within.err");
    WriteFile(inPath, input);
    if (in < 0) in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = Spawn({MapBinary, arguments}, Env(), Cwd(), in, to, errors);
    close(in);
    close(to);
    close(errors);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  RunResult Volka(const std::vector<std::string>& arguments) {
    return Pipe({{binary, arguments}});
  }

  // The cells of the grid's rows, a line a row.
  static std::string Cells(const std::string& map) {
    std::string cells;
    std::size_t at = map.find('\n') + 1;  // past the header
    // An empty line must follow the grid: there the next newline stands at `at` itself, and the
    // loop ends.
    for (std::size_t end; (end = map.find('\n', at)) != at; at = end + 1) {
      // A row is an address with its colon, 5 characters as in "0300:", and 16 cells of a blank
      // and a sign, 32 characters. The cut drops the device names behind them, whose letters a
      // search for 'U' or '-' could otherwise hit.
      cells += map.substr(at, 5 + 32) + "\n";
    }
    return cells;
  }

  // Claims of this computer have nothing to say about the reference PC.
  static std::string NoClaims() { return "--ioports=/dev/null"; }
};

TEST_F(MapTest, TheReferencePcSurveyedIsTheReadmePicture) {
  const RunResult run = Pipe({{binary, {"M2", "$200", "512"}}, {MapBinary, {NoClaims()}}});
  // VOLKA_MACHINE=pc for volka-map too: the facts that follow are the
  // reference PC's, from its profile.
  const std::string map = ReadFile(Source + "/map/testdata/reference-pc-m2.txt");
  const std::string facts = ReadFile(Source + "/map/testdata/reference-pc-facts.txt");
  ASSERT_FALSE(map.empty());
  ASSERT_TRUE(facts.starts_with("\nIRQs of VOLKA_MACHINE=pc, ")) << facts;
  EXPECT_EQ(run.out, map + facts);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);

  // The README shows each as a block indented by four blanks.
  for (const std::string& expected : {map, facts.substr(1)}) {
    std::string block;
    for (std::size_t at = 0, end; (end = expected.find('\n', at)) != std::string::npos;
         at = end + 1) {
      const std::string line = expected.substr(at, end - at);
      block += (line.empty() ? "" : "    ") + line + "\n";
    }
    EXPECT_NE(ReadFile(Source + "/README.md").find(block), std::string::npos) << block;
  }
}

TEST_F(MapTest, FreeAndUsedTogetherMapLikeTheWholeSurvey) {
  const RunResult free = Volka({"FREE"});
  const RunResult used = Volka({"USED"});
  WriteFile(Cwd("free.txt"), free.out);
  WriteFile(Cwd("used.txt"), used.out);
  const RunResult both = Map({NoClaims(), "free.txt", "used.txt"});
  // The facts of the PC go with standard input only: left out to compare.
  const RunResult whole = Pipe({{binary, {"$200", "512"}}, {MapBinary, {NoClaims(), "--no-facts"}}});
  EXPECT_EQ(both.exitCode, 0);
  EXPECT_EQ(both.out, whole.out);
  EXPECT_EQ(Cells(both.out).find('-'), std::string::npos);

  // Alone, each leaves the other's ports out of the input.
  const RunResult freeOnly = Map({NoClaims(), "free.txt"});
  EXPECT_EQ(freeOnly.exitCode, 0);
  EXPECT_EQ(Cells(freeOnly.out).find('U'), std::string::npos);
  EXPECT_EQ(Cells(freeOnly.out).find("0300:"), std::string::npos);  // the NE2000's registers
  EXPECT_NE(Cells(freeOnly.out).find("0310: - . . . . . . . . . . . . . . .\n"), std::string::npos);
}

TEST_F(MapTest, AReportBeforeAndAfterSampling) {
  // Before the first sample: every port not tested yet.
  ASSERT_EQ(Volka({"M2", "SAMPLE", "1820", "$200", "512"}).exitCode, 0);
  ASSERT_EQ(Volka({"REPORT"}).exitCode, 0);
  const RunResult untested = Map({NoClaims(), "VOLKA.RPT"});
  EXPECT_EQ(untested.exitCode, 0);
  EXPECT_NE(untested.out.find("0300: ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ?  NE2000\n"), std::string::npos);
  EXPECT_NE(untested.out.find("   8 ports: none\n  16 ports: none\n  32 ports: none\n"),
            std::string::npos);
  // A copy that sleeps for 100 s would unload only then: ended instead.
  for (const pid_t pid : CopiesOfThisTest()) kill(pid, SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return CopiesOfThisTest().empty(); }, 5s));

  // Sampled at every tick: the report maps like a survey by the same method.
  ASSERT_EQ(Volka({"M2", "SAMPLE", "1", "$200", "512"}).exitCode, 0);
  RunResult report;
  ASSERT_TRUE(WaitUntil(
      [&] {
        report = Volka({"REPORT"});
        return report.exitCode == 0 && ReadFile(Cwd("VOLKA.RPT")).find("YET") == std::string::npos;
      },
      5s));
  const RunResult survey =
      Pipe({{binary, {"M2", "$200", "512"}}, {MapBinary, {NoClaims(), "--no-facts"}}});
  const RunResult sampled = Map({NoClaims(), "VOLKA.RPT"});
  EXPECT_EQ(sampled.exitCode, 0);
  EXPECT_EQ(sampled.out, survey.out);
  // With the report before it: free wins over not tested.
  EXPECT_EQ(Map({NoClaims(), "VOLKA.BAK", "VOLKA.RPT"}).out, survey.out);
  // The report as the console showed it, lines ended the Linux way.
  ASSERT_NE(report.err.find("I/O port $03FF is probably NOT free\n"), std::string::npos);
  EXPECT_EQ(Map({NoClaims(), "--no-facts"}, report.err).out, survey.out);
  ASSERT_EQ(Volka({"UNLOAD"}).exitCode, 0);
}

// --blocks for scripts: one free block a line, and each line, pasted after
// the method of the survey, is a volka command line that surveys the block
// and finds every port of it free.
TEST_F(MapTest, TheFreeBlocksOneALineEachASurveyVolkaTakes) {
  const std::vector<std::string> survey = {"M2", "$200", "512"};
  const RunResult blocks = Pipe({{binary, survey}, {MapBinary, {"--blocks"}}});
  EXPECT_EQ(blocks.exitCode, 0);
  EXPECT_EQ(blocks.err, "");
  std::istringstream lines(blocks.out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::istringstream words(line);
    std::string base, size, more;
    ASSERT_TRUE(words >> base >> size) << line;
    // A third word would become one more argument of the pasted command line.
    EXPECT_FALSE(words >> more) << line;
    // The line "0x0318 8", for example, becomes M2 0x0318 8, and its output must hold 8 free
    // verdicts.
    const RunResult pasted = Volka({"M2", base, size});
    EXPECT_EQ(pasted.exitCode, 0) << line << ": " << pasted.err;
    const int ports = std::stoi(size);
    std::istringstream verdicts(pasted.out);
    int free = 0;
    for (std::string verdict; std::getline(verdicts, verdict);) {
      // The comparison adds 0 or 1. A verdict of "is probably NOT free" does not contain the text
      // searched for.
      free += verdict.find(" is probably free ") != std::string::npos;
    }
    EXPECT_EQ(free, ports) << line;
  }
  // The blocks the map lists under its grid, in the same order.
  EXPECT_EQ(count, 48 + 21 + 7);
  // The small blocks come first and the large ones last. They overlap: 76 blocks of at least 8
  // ports make 608 or more, while the survey covers only 512.
  EXPECT_TRUE(blocks.out.starts_with("0x0208 8\n0x0210 8\n")) << blocks.out;
  EXPECT_NE(blocks.out.find("\n0x0318 8\n"), std::string::npos) << blocks.out;
  EXPECT_TRUE(blocks.out.ends_with("\n0x0340 32\n0x03A0 32\n")) << blocks.out;

  // None of a size: nothing at all, and 1.
  const RunResult none = Pipe({{binary, survey}, {MapBinary, {"--blocks", "--size", "256"}}});
  // 256 is a size the program accepts, so 1 means that nothing was found, while bad arguments and
  // bad input give 2.
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
}

TEST_F(MapTest, RefusesALineThatIsNotVolkasAndPrintsNothing) {
  const std::string lines = Volka({"$300", "2"}).out;
  const struct {
    std::string input;
    std::string err;
    int exitCode;
  } cases[] = {
      {lines + "Sampled I/O range  : [$0300..$0301]\r\n" + lines,
       "volka-map: standard input:3: not a line volka writes: \"Sampled I/O range  : "
       "[$0300..$0301]\"\n",
       2},
      {"I/O port $0300 is probably free\n\n", "volka-map: standard input:2: not a line volka writes: \"\"\n",
       2},
      {"\xC3\xA9\t\r\n", "volka-map: standard input:1: not a line volka writes: \"\\xC3\\xA9\\x09\"\n", 2},
      {"", "volka-map: no port in the input\n", 1},
  };
  for (const auto& c : cases) {
    const RunResult run = Map({NoClaims()}, c.input);
    EXPECT_EQ(run.out, "") << c.input;
    EXPECT_EQ(run.err, c.err) << c.input;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.input;
  }
  // Endless, and not volka's: refused at once. (Named, a device is not
  // read at all; on standard input it is.)
  const RunResult zeros = MapWithin({}, "", open("/dev/zero", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(zeros.err, "volka-map: standard input:1: not a line volka writes: \"" +
                           [] {
                             std::string shown;
                             for (int i = 0; i < 60; ++i) shown += "\\x00";
                             return shown;
                           }() +
                           "...\"\n");
  EXPECT_EQ(zeros.exitCode, 2);
  const RunResult missing = Map({"nowhere.txt"});
  EXPECT_EQ(missing.err, "volka-map: nowhere.txt: No such file or directory\n");
  EXPECT_EQ(missing.exitCode, 2);
  const RunResult badSize = Map({"--size", "24"}, lines);
  EXPECT_EQ(badSize.out, "");
  EXPECT_EQ(badSize.exitCode, 2);
}

TEST_F(MapTest, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const RunResult run = Map({help});
    EXPECT_EQ(run.out.rfind("Usage: volka-map [OPTION...] [FILE...]\n", 0), 0U);
    for (const char* option : {"--facts", "--no-facts", "--interrupts", "--dma", "--iomem"}) {
      EXPECT_NE(run.out.find(std::string(option) + " "), std::string::npos) << option;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
  const RunResult version = Map({"--version"});
  EXPECT_EQ(version.out, "volka-map " VOLKA_VERSION "\n");
  EXPECT_EQ(version.exitCode, 0);
}

TEST_F(MapTest, ClaimsFromAFileInTheFormatOfProcIoports) {
  WriteFile(Root("claims"),
            "0000-0cf7 : PCI Bus 0000:00\n"
            "  0300-031f : ne\n"
            "  03f8-03ff : serial\n");
  const RunResult run = Pipe({{binary, {"M2", "$300", "32"}}, {MapBinary, {"--ioports", Root("claims")}}});
  // The PCI bus range covers port 0300 too, but only the claim nested inside it is named.
  EXPECT_NE(run.out.find("0300: U U U U U U U U U U U U U U U U  NE2000, [ne]\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" [name] a range a kernel driver claimed, from " + Root("claims") + "\n"),
            std::string::npos);

  // The kernel shows readers other than root zeros in place of the addresses. Such a file must be
  // reported as hidden, not read as claims on port 0.
  WriteFile(Root("hidden"), "0000-0000 : PCI Bus 0000:00\n  0000-0000 : serial\n");
  EXPECT_NE(Map({"--ioports", Root("hidden")}, "I/O port $03F8 is probably free\n")
                .out.find(" no driver claims: " + Root("hidden") +
                          " shows their addresses to root only\n"),
            std::string::npos);

  WriteFile(Root("claims"), "serial\n");
  const RunResult refused = Map({"--ioports", Root("claims")}, "I/O port $03F8 is probably free\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "volka-map: " + Root("claims") + ":1: not a line of /proc/ioports: \"serial\"\n");
  EXPECT_EQ(refused.exitCode, 2);
}

// Claims and inputs that never end, wait for ever or are too long to be
// volka's are refused, each in a few seconds and a bounded memory.
TEST_F(MapTest, InputsThatNeverEndOrWaitAreRefused) {
  const std::string fifo = Root("claims.fifo");  // nobody ever writes to it
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(Root("long"), std::string(2 << 20, '\n'));
  const std::string line = "I/O port $03F8 is probably free\n";
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--ioports", "/dev/zero"}, "volka-map: /dev/zero: a device, not a regular file\n"},
      {{"--ioports", fifo}, "volka-map: " + fifo + ": a FIFO, not a regular file\n"},
      {{"--ioports", Root("long")},
       "volka-map: " + Root("long") + ": longer than 1 MiB: not volka's output nor /proc/ioports\n"},
      {{NoClaims(), "/dev/zero"}, "volka-map: /dev/zero: a device, not a regular file\n"},
      {{NoClaims(), fifo}, "volka-map: " + fifo + ": a FIFO, not a regular file\n"},
      {{NoClaims(), "-", Root("cwd")},
       "volka-map: " + Root("cwd") + ": a directory, not a regular file\n"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = MapWithin(c.arguments, line);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 2) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.err;
  }
  // Standard input is bounded too: more lines than volka ever writes.
  std::string lines;
  while (lines.size() <= (1u << 20)) lines += line;
  const RunResult endless = MapWithin({NoClaims()}, lines);
  EXPECT_EQ(endless.err,
            "volka-map: standard input: longer than 1 MiB: not volka's output nor /proc/ioports\n");
  EXPECT_EQ(endless.exitCode, 2);
  // The null device is still the way to say "no claims".
  const RunResult none = MapWithin({"--ioports", "/dev/null"}, line);
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_NE(none.out.find(" no driver claims in /dev/null\n"), std::string::npos) << none.out;
}

// A claim's name is cut to a sane length, whatever the driver (or a file
// in the format of /proc/ioports) gave it.
TEST_F(MapTest, ALongClaimNameIsCut) {
  WriteFile(Root("claims"), "03f8-03ff : " + std::string(900 * 1024, 'n') + "\n");
  const RunResult map = Map({"--ioports", Root("claims")}, "I/O port $03F8 is probably free\n");
  EXPECT_EQ(map.exitCode, 0) << map.err;
  EXPECT_NE(map.out.find("COM1 3F8-3FF, [" + std::string(40, 'n') + "... 3F8-3FF]\n"),
            std::string::npos)
      << map.out.substr(0, 4096);
  EXPECT_LT(map.out.size(), 4096u);
}

// File names, claim names and arguments come from elsewhere: a control
// byte in them is shown escaped, never written to the terminal.
TEST_F(MapTest, OutsideTextReachesTheTerminalWithoutAControlByte) {
  const std::string claims = Root("claims\x1B[2J");
  // C2 9B is U+009B, the single-character form of ESC [, so it has to be escaped although it is
  // valid UTF-8. The literal is split before "1m" because a hex escape takes in every hex digit
  // that follows, and the 1 would join the 9B.
  WriteFile(claims, "0300-031f : ne\x1B]0;owned\x07\xC2\x9B" "1m\n");
  const RunResult map = Map({"--ioports", claims}, "I/O port $0300 is probably NOT free\n");
  EXPECT_EQ(map.exitCode, 0) << map.err;
  EXPECT_NE(map.out.find("  NE2000, [ne\\x1B]0;owned\\x07\\xC2\\x9B1m]\n"), std::string::npos)
      << map.out;
  EXPECT_NE(map.out.find(" from " + Root("claims\\x1B[2J") + "\n"), std::string::npos) << map.out;

  // The accented letter in the first name is printable and comes through as it is; only the
  // control bytes around it are escaped.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } refused[] = {
      {{"caf\xC3\xA9\x1B[1A.txt"},
       "volka-map: caf\xC3\xA9\\x1B[1A.txt: No such file or directory\n"},
      {{"--ioports", "\x1B]0;owned\x07"},
       "volka-map: \\x1B]0;owned\\x07: No such file or directory\n"},
      {{"--\x1B[2J"},
       "volka-map: unknown option '--\\x1B[2J'\nTry 'volka-map --help' for more information.\n"},
  };
  for (const auto& c : refused) {
    const RunResult run = Map(c.arguments, "I/O port $0300 is probably free\n");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 2);
  }
  // Looks at the raw bytes of the whole output, beyond the lines matched above.
  for (const auto& run : {map.out, map.err}) {
    EXPECT_EQ(run.find_first_of("\x07\x1B\x9B"), std::string::npos) << run;
  }
}

// Colour only on a terminal, and never with NO_COLOR.
TEST_F(MapTest, ColourOnlyOnATerminalWithoutNoColor) {
  // Runs volka-map with a pseudo-terminal as its output and returns all it wrote there. O_NOCTTY
  // keeps that terminal from becoming the test's own controlling one.
  const auto onTerminal = [&](const std::vector<std::string>& env) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    WriteFile(Root("in"), "I/O port $0300 is probably NOT free\n");
    const int in = open(Root("in").c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = Spawn({MapBinary, {NoClaims()}}, Env(env), Cwd(), in, slave, slave);
    close(in);
    // Once the child has ended too, no slave end is open, and the read on the master fails or
    // returns 0, which ends the loop. With this copy open it would block for good.
    close(slave);
    std::string shown;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<std::size_t>(n));
    close(master);
    // Waits only after the output is drained, since a child facing a full terminal buffer could
    // not finish.
    EXPECT_EQ(Wait(pid), 0);
    return shown;
  };
  EXPECT_NE(onTerminal({}).find("0300: \033[1;31mU\033[0m"), std::string::npos);
  EXPECT_EQ(onTerminal({"NO_COLOR=1"}).find('\033'), std::string::npos);
  // NO_COLOR counts as soon as it is set, even to an empty value.
  EXPECT_EQ(onTerminal({"NO_COLOR="}).find('\033'), std::string::npos);
  EXPECT_EQ(onTerminal({"TERM=dumb"}).find('\033'), std::string::npos);
  EXPECT_EQ(Map({NoClaims()}, "I/O port $0300 is probably NOT free\n").out.find('\033'),
            std::string::npos);
}


// This machine's IRQs, DMA channels and upper memory, after the free
// blocks, from files in the format of /proc: a survey made here, so
// VOLKA_MACHINE is unset for volka-map (volka itself surveys the
// reference PC).
class FactsTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    for (const char* name : {"interrupts-apic-2cpu.txt", "interrupts-pic.txt", "dma.txt", "iomem.txt",
                             "iomem-hidden.txt"}) {
      WriteFile(Cwd(name), ReadFile(Source + "/map/testdata/" + name));
    }
  }

  std::vector<std::string> HereEnv(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"TMPDIR=" + Root("tmp"), "XDG_RUNTIME_DIR=" + Root("run")};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // The reference PC surveyed and mapped as this machine's survey.
  RunResult Surveyed(const std::vector<std::string>& mapArguments,
                     const std::vector<std::string>& env) {
    std::vector<std::string> arguments = {NoClaims()};
    arguments.insert(arguments.end(), mapArguments.begin(), mapArguments.end());
    return Pipe({{binary, {"M2", "$200", "512"}}, {MapBinary, arguments}}, "", env);
  }

  static std::vector<std::string> Files(const std::string& interrupts, const std::string& dma,
                                        const std::string& iomem) {
    return {"--interrupts", interrupts, "--dma=" + dma, "--iomem", iomem};
  }
};

TEST_F(FactsTest, TheSectionsFollowTheMapOfASurveyMadeHere) {
  const std::string picture = ReadFile(Source + "/map/testdata/reference-pc-m2.txt");
  ASSERT_FALSE(picture.empty());
  const RunResult apic = Surveyed(Files("interrupts-apic-2cpu.txt", "dma.txt", "iomem.txt"), HereEnv());
  EXPECT_EQ(apic.exitCode, 0) << apic.err;
  EXPECT_EQ(apic.err, "");
  ASSERT_TRUE(apic.out.starts_with(picture + "\nIRQs, from interrupts-apic-2cpu.txt:\n")) << apic.out;
  const std::string facts = apic.out.substr(picture.size());
  for (const char* line : {
           "   3 -       (COM2/COM4)                   11 in use  uhci_hcd:usb2, ehci_hcd:u\n",
           "   4 in use  ttyS0                         12 in use  i8042\n",
           "   7 -       (LPT1)                        15 in use  ata_piix\n",
           "\n\nDMA channels, from dma.txt:\n"
           "   0 -                                      4 in use  cascade\n",
           "   2 in use  floppy                         6 -\n",
           "\n\nUpper memory C0000h-EFFFFh, from iomem.txt:\n"
           "  C0000h-C7FFFh  Video ROM\n"
           "  C8000h-C8FFFh  Adapter ROM\n"
           "  C9000h-CBFFFh  claimed by nothing\n"
           "  CC000h-CFFFFh  Reserved\n"
           "  D0000h-DFFFFh  claimed by nothing\n"
           "  E0000h-EFFFFh  Reserved\n"}) {
    EXPECT_NE(facts.find(line), std::string::npos) << line << "\n" << facts;
  }
  // What a line nobody requested may still be.
  EXPECT_NE(facts.find("a device without a Linux driver"), std::string::npos) << facts;
  EXPECT_NE(facts.find("only while its device is\n  open"), std::string::npos) << facts;
  EXPECT_EQ(facts.find("System ROM"), std::string::npos) << facts;  // F0000h, past the window

  // An old machine's interrupt controllers, and addresses shown to root only.
  const RunResult pic = Surveyed(Files("interrupts-pic.txt", "dma.txt", "iomem-hidden.txt"), HereEnv());
  EXPECT_EQ(pic.exitCode, 0) << pic.err;
  EXPECT_NE(pic.out.find("   2 in use  cascade                       10 -\n"), std::string::npos)
      << pic.out;
  EXPECT_NE(pic.out.find("   4 -       (COM1/COM3)                   12 in use  PS/2 Mouse\n"),
            std::string::npos)
      << pic.out;
  EXPECT_TRUE(pic.out.ends_with(
      "\nUpper memory C0000h-EFFFFh, from iomem-hidden.txt: unknown (addresses shown to root "
      "only)\n"))
      << pic.out;
}

// Shown by default for standard input surveyed here; never for a named
// file (it may come from any machine) nor for a simulated PC's survey
// (its facts are that PC's) unless asked for; --no-facts shows none.
TEST_F(FactsTest, WhenTheyAreShown) {
  WriteFile(Cwd("survey.txt"), Volka({"M2", "$300", "16"}).out);
  const std::vector<std::string> files = Files("interrupts-pic.txt", "dma.txt", "iomem.txt");
  const struct {
    std::vector<std::string> environment;  // beside the test's own
    std::vector<std::string> arguments;    // beside the files
    bool shown;                            // this machine's
    std::string simulated;                 // else the start of the simulated PC's, if any
  } cases[] = {
      {{}, {}, true, ""},
      {{"VOLKA_MACHINE="}, {"-"}, true, ""},
      {{"VOLKA_MACHINE=host"}, {}, true, ""},
      {{"VOLKA_MACHINE=pc"}, {}, false, "\nIRQs of VOLKA_MACHINE=pc, from "},
      {{"VOLKA_MACHINE=" + Root("some.profile")}, {}, false,
       "\nFacts of VOLKA_MACHINE=" + Root("some.profile") + ": unknown ("},
      {{}, {"survey.txt"}, false, ""},
      {{}, {"-", "survey.txt"}, false, ""},
      {{}, {"--facts", "survey.txt"}, true, ""},
      {{"VOLKA_MACHINE=pc"}, {"--facts", "survey.txt"}, false, "\nIRQs of VOLKA_MACHINE=pc, from "},
      {{"VOLKA_MACHINE=pc"}, {"--no-facts"}, false, ""},
      {{}, {"--no-facts"}, false, ""},
      {{}, {"--facts", "--no-facts", "survey.txt"}, false, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = files;
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const std::string label = (c.environment.empty() ? "" : c.environment[0]) + " " +
                              (c.arguments.empty() ? "" : c.arguments[0]);
    const RunResult run = Surveyed(arguments, HereEnv(c.environment));
    EXPECT_EQ(run.exitCode, 0) << label << run.err;
    for (const char* title : {"\nIRQs, from ", "\nDMA channels, from ", "\nUpper memory C0000h-EFFFFh, from "}) {
      EXPECT_EQ(run.out.find(title) != std::string::npos, c.shown) << label << ": " << title;
    }
    if (!c.simulated.empty()) {
      EXPECT_NE(run.out.find(c.simulated), std::string::npos)
          << label << ": " << run.out;
      continue;
    }
    // The map ends with the last section's footer, or with its free blocks.
    const std::string lastLine = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    EXPECT_EQ(lastLine.starts_with(c.shown ? "  window is named only" : "  32 ports: "), true)
        << label << ": " << lastLine;
  }
  // The free blocks alone for scripts, whatever is asked.
  const RunResult blocks = Surveyed({"--blocks", "--facts", "--interrupts", "interrupts-pic.txt"}, HereEnv());
  EXPECT_EQ(blocks.exitCode, 0);
  EXPECT_EQ(blocks.out.find("IRQs"), std::string::npos) << blocks.out;
  EXPECT_TRUE(blocks.out.starts_with("0x0208 8\n")) << blocks.out;
}

// A file that cannot tell makes its section one line saying why: unknown,
// never free. The map itself is printed all the same.
TEST_F(FactsTest, ASourceThatCannotTellIsUnknown) {
  const std::string fifo = Cwd("interrupts.fifo");  // nobody ever writes to it
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Cwd("dma.d").c_str(), 0700), 0);
  WriteFile(Cwd("bad-iomem"), "000c0000-000c7fff : Video ROM\nVideo ROM\n");
  const struct {
    std::vector<std::string> files;
    std::string facts;
  } cases[] = {
      {Files("nowhere", "nowhere.dma", "nowhere.iomem"),
       "\nIRQs, from nowhere: unknown (there is no nowhere)\n"
       "\nDMA channels, from nowhere.dma: unknown (there is no nowhere.dma)\n"
       "\nUpper memory C0000h-EFFFFh, from nowhere.iomem: unknown (there is no nowhere.iomem)\n"},
      {Files("interrupts.fifo", "dma.d", "bad-iomem"),
       "\nIRQs, from interrupts.fifo: unknown (interrupts.fifo: a FIFO, not a regular file)\n"
       "\nDMA channels, from dma.d: unknown (dma.d: a directory, not a regular file)\n"
       "\nUpper memory C0000h-EFFFFh, from bad-iomem: unknown (bad-iomem:2: not a line of "
       "/proc/iomem)\n"},
      {Files("/dev/null", "/dev/null", "/dev/null"),
       "\nIRQs, from /dev/null: unknown (/dev/null is empty)\n"
       "\nDMA channels, from /dev/null: unknown (/dev/null is empty)\n"
       "\nUpper memory C0000h-EFFFFh, from /dev/null: unknown (/dev/null is empty)\n"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = Surveyed(c.files, HereEnv());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.ends_with("  32 ports: 0x0240 0x0260 0x0280 0x02A0 0x02C0 0x0340 0x03A0\n" +
                                  c.facts))
        << run.out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
}

// A big machine's /proc/interrupts runs past 1 MiB with its many CPUs and
// devices: its ISA lines come first, and the rest is not read. A file
// whose ISA lines do not end within 1 MiB is unknown.
TEST_F(FactsTest, InterruptsAreReadAsFarAsTheIsaLines) {
  std::string big = "  CPU0\n   0:   5   IO-APIC   2-edge   timer\n";
  for (int irq = 16; big.size() <= (2u << 20); ++irq) {
    big += "  " + std::to_string(irq) + ":  0  PCI-MSI  " + std::to_string(irq) + "-edge  dev" +
           std::to_string(irq) + "\n";
  }
  WriteFile(Cwd("big"), big);
  WriteFile(Cwd("endless"), "  CPU0\n" + std::string(2u << 20, ' ') + "\n");
  const RunResult run =
      Surveyed({"--interrupts", "big", "--dma", "dma.txt", "--iomem", "iomem.txt"}, HereEnv());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nIRQs, from big:\n   0 in use  timer "), std::string::npos) << run.out;
  const RunResult endless = Surveyed({"--interrupts", "endless", "--no-facts", "--facts"}, HereEnv());
  EXPECT_EQ(endless.exitCode, 0) << endless.err;
  EXPECT_NE(endless.out.find("\nIRQs, from endless: unknown (endless: longer than 1 MiB: not "
                             "/proc/interrupts)\n"),
            std::string::npos)
      << endless.out;
}

// This machine's own files: whatever they hold, the sections are there
// and the map ends well.
TEST_F(FactsTest, ThisMachinesOwnFiles) {
  const RunResult run = Surveyed({"--facts"}, HereEnv());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* title : {"\nIRQs, from /proc/interrupts", "\nDMA channels, from /proc/dma",
                            "\nUpper memory C0000h-EFFFFh, from /proc/iomem"}) {
    EXPECT_NE(run.out.find(title), std::string::npos) << title << "\n" << run.out;
  }
}

}  // namespace
}  // namespace volka::e2e
