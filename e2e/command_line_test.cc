// The command line end to end: the help screen, every error line and its
// exit code, the start-up checks and the faults found before anything runs.
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string_view>

#include "e2e/volka_runner.h"
#include "test_support/command_line_cases.h"
#include "test_support/help_screen.h"

namespace volka::e2e {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The help screen as the console shows it: UTF-8, Linux line ends.
std::vector<std::string> HelpOnTheConsole() {
  std::vector<std::string> lines;
  for (const std::string_view line : HelpScreenLines()) {
    std::string shown(line);
    if (const std::size_t at = shown.find(HelpScreenBeta); at != std::string::npos) {
      shown.replace(at, HelpScreenBeta.size(), HelpScreenBetaInUtf8);
    }
    lines.push_back(shown);
  }
  return lines;
}

using CommandLineTest = VolkaTest;

// The table's lines as Linux passes them: words at blanks, UTF-8.
std::vector<std::string> LinuxArguments(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) {
    std::string utf8;
    for (const char c : word) {
      // The one letter past ASCII that the table types: e acute.
      if (c == '\x82') {
        utf8 += "\xC3\xA9";
      } else {
        utf8 += c;
      }
    }
    words.push_back(utf8);
  }
  return words;
}

TEST_F(CommandLineTest, HelpScreenAndEveryErrorLineWithItsExitCode) {
  const std::vector<std::string> help = HelpOnTheConsole();
  for (const CommandLineCase& c : CommandLineCases) {
    const std::string shown = c.line.empty() ? "(none)" : std::string(c.line);
    const RunResult run = Run(LinuxArguments(c.line));
    EXPECT_EQ(run.exitCode, c.exitCode) << shown;
    EXPECT_EQ(run.out, "") << shown;
    if (!c.message.empty()) {
      EXPECT_EQ(run.err, ErrorLine(std::string(c.message))) << shown;
      continue;
    }
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "Linux line ends only: " << shown;
    ASSERT_FALSE(run.err.empty()) << shown;
    // The last line has no line end of its own; the platform ends it.
    EXPECT_EQ(run.err.back(), '\n') << shown;
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 23u) << shown;
    EXPECT_EQ(lines, help) << shown;
  }
}

TEST_F(CommandLineTest, HexadecimalTheLinuxWay) {
  UseProfile("port 3F8 12\nport 3F9 34\n");
  const RunResult dos = Run({"M2", "$3F8", "2"});
  ASSERT_EQ(dos.exitCode, 0);
  ASSERT_NE(dos.out, "");
  for (const char* port : {"0x3F8", "0X3f8", "0x03f8"}) {
    const RunResult run = Run({"M2", port, "2"});
    EXPECT_EQ(run.exitCode, 0) << port;
    EXPECT_EQ(run.out, dos.out) << port;
  }
  EXPECT_EQ(Run({"M2", "0x3F8", "0x2"}).out, dos.out);
}

// `--help` is the Linux spelling, which the host answers as Linux programs
// do: the help screen on standard output, in UTF-8, and 0. The program
// does not run, so its checks, a bad profile and the rest of the line
// change nothing; the first of `--help` and `--version` is answered. After
// the program's screen come a few lines for a Linux user: quoting, the
// machine, root, the manual.
TEST_F(CommandLineTest, HelpOptionOnStandardOutput) {
  std::string help;
  for (const std::string& line : HelpOnTheConsole()) help += line + "\n";
  help +=
      "\n"
      "On Linux:\n"
      "- 0x3F8 is $3F8 and needs no quotes; a $ must be quoted: volka '$3F8' 8\n"
      "- quote ? too, volka '?': unquoted, a file named u makes it volka u (UNLOAD)\n"
      "- VOLKA_MACHINE=pc volka FREE surveys the built-in reference PC, and\n"
      "  VOLKA_MACHINE=<file> the machine a profile describes\n"
      "- unset, volka reads this computer's ports, which takes root\n"
      "- man volka tells the rest\n";
  UseProfile("this is no profile\n");
  const std::vector<std::vector<std::string>> lines = {
      {"--help"},         {"FREE", "--help"},         {"--help", "HELP"},
      {"--help", "FOO", "1", "2"}, {"--help", std::string(200, 'x')}, {"--help", "--version"},
  };
  for (const auto& arguments : lines) {
    const RunResult run = Run(arguments, StdOut::Piped);
    EXPECT_EQ(run.exitCode, 0) << arguments[0];
    EXPECT_EQ(run.out, help) << arguments[0];
    EXPECT_EQ(run.err, "") << arguments[0];
  }
  EXPECT_EQ(Run({"--version", "--help"}).out, std::string("volka ") + VOLKA_VERSION + "\n");
  EXPECT_EQ(Run({"--help"}, StdOut::Full).exitCode, 39 + 156);
  EXPECT_EQ(Run({"--help"}, StdOut::ClosedPipe).exitCode, 0);

  // Not even the name is checked: the host's answer comes first.
  std::filesystem::create_directory(Root("bin"));
  binary = Root("bin/volka2");
  std::filesystem::copy_file(VOLKA_BINARY, binary);
  chmod(binary.c_str(), 0755);
  const RunResult renamed = Run({"--help"}, StdOut::Piped);
  EXPECT_EQ(renamed.exitCode, 0);
  EXPECT_EQ(renamed.out, help);
}

// The version is the host's to tell: the program does not run, so neither
// a bad profile nor an over-long command line stands in its way.
TEST_F(CommandLineTest, VersionOnStandardOutput) {
  const std::string line = std::string("volka ") + VOLKA_VERSION + "\n";
  UseProfile("this is no profile\n");
  const std::vector<std::vector<std::string>> lines = {
      {"--version"}, {"FREE", "--version"}, {"--version", std::string(200, 'x')}};
  for (const auto& arguments : lines) {
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments[0];
    EXPECT_EQ(run.out, line) << arguments[0];
    EXPECT_EQ(run.err, "") << arguments[0];
  }
  EXPECT_EQ(Run({"--version"}, StdOut::Full).exitCode, 39 + 156);
  EXPECT_EQ(Run({"--version"}, StdOut::ClosedPipe).exitCode, 0);
}

TEST_F(CommandLineTest, RunsOnlyUnderItsOwnName) {
  const struct {
    std::string name;
    int exitCode;
  } cases[] = {
      {"volka2", 3},
      {"volk", 3},
      {"Volka.exe", 1},  // extension and case do not matter
      {"VOLKA.COM", 1},
  };
  std::filesystem::create_directory(Root("bin"));
  for (const auto& c : cases) {
    binary = Root("bin/" + c.name);
    std::filesystem::copy_file(VOLKA_BINARY, binary);
    chmod(binary.c_str(), 0755);
    const RunResult run = Run({"HELP"});  // the name is checked before the help
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    if (c.exitCode == 3) {
      EXPECT_EQ(run.err, ErrorLine("Executable name was changed")) << c.name;
    }
  }
}

TEST_F(CommandLineTest, DosVersionFromTheProfile) {
  UseProfile("dos 3.00\nfloating FF\n");
  RunResult run = Run({"HELP"});
  EXPECT_EQ(run.err, ErrorLine("DOS version should be 3.1 or later"));
  EXPECT_EQ(run.exitCode, 2);

  UseProfile("dos 3.10\nfloating FF\n");
  EXPECT_EQ(Run({"HELP"}).exitCode, 1);
}

// Standard error says what is wrong in words before the program's own
// fault line, which keeps its number and exit code.
TEST_F(CommandLineTest, BadProfileIsRefusedInWordsAndWithItsFault) {
  const std::string machine = Root("machine.profile");
  const struct {
    std::string profile;
    std::string said;
    std::string fault;
  } cases[] = {
      {"# a machine\nfloating ff\nport 300 this-is-no-byte\n",
       "line 3: 'this-is-no-byte' is not a byte", "Error #13 at address $00000003"},
      {"", "no port, cycle or floating line: it describes no machine",
       "Error #13 at address $00000000"},
  };
  for (const auto& c : cases) {
    UseProfile(c.profile);
    const RunResult run = Run({"FREE"});
    EXPECT_EQ(run.err, "volka: VOLKA_MACHINE=" + machine + ": " + c.said + "\n" +
                           ErrorLine(c.fault))
        << c.said;
    EXPECT_EQ(run.exitCode, 13 + 156) << c.said;
    EXPECT_EQ(run.out, "") << c.said;
  }
}

TEST_F(CommandLineTest, CommandLineLongerThanDosHoldsIsAFault) {
  // 64 + 64 letters and two blanks: 130 bytes, where DOS holds 127.
  const RunResult run = Run({std::string(64, '1'), std::string(64, '2')});
  EXPECT_EQ(run.err, ErrorLine("Error #87 at address $00000082"));
  EXPECT_EQ(run.exitCode, 87 + 156);
}

}  // namespace
}  // namespace volka::e2e
