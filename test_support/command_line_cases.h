// Command lines that both editions answer alike, without a resident copy
// and without reading a port: the help screen, every error line and the
// answers of the commands that find no copy. One table for the Linux
// edition's end-to-end tests and for the DOS edition's run on the DOS PCs.
#pragma once

#include <string_view>

namespace volka {

enum class Edition {
  Both,
  LinuxOnly,  // a line a DOS batch cannot pass on
};

struct CommandLineCase {
  // As typed after the program's name, in CP437; words are split at blanks.
  std::string_view line;
  // The error line's message; empty for the help screen.
  std::string_view message;
  int exitCode;
  Edition edition = Edition::Both;
};

inline constexpr CommandLineCase CommandLineCases[] = {
    // The help screen: no word, or one help word anywhere, with or
    // without a prefix, folded or not.
    {"", "", 1},
    {"HELP", "", 1},
    {"h", "", 1},
    {"?", "", 1},
    {"/?", "", 1},
    {"-sos", "", 1},
    {"h\x82lp", "", 1},
    {"FREE ?", "", 1},
    {"SAMPLE 18 $300 H", "", 1},
    {"HELP|SOS", "", 1, Edition::LinuxOnly},  // a pipe to a DOS shell
    // Every error of the command line.
    {"? /H", "At least one option repeated needlessly", 4},
    {"FREE 300", "Too many parameters in command line", 5},
    {"300 4 5", "Too many parameters in command line", 5},
    {"SAMPLE 18 $300 4 1", "Too many parameters in command line", 5},
    {"REPORT X", "Too many parameters in command line", 5},
    {"FOO", "Illegal number or command", 9},
    {"M1 M2 300", "Illegal number or command", 9},
    {"SAMPLE X $300", "Illegal number or command", 9},
    {"-1", "Illegal number or command", 9},
    {"/FREE", "Illegal number or command", 9},
    {"\"FREE\"", "Illegal number or command", 9},
    {"0x", "Illegal number or command", 9},
    {"0xZZ", "Illegal number or command", 9},
    {"--HELP", "Illegal number or command", 9},
    {"1024", "I/O port address should be in the [$0000..$03FF] range", 10},
    {"300 1024", "I/O port address should be in the [$0000..$03FF] range", 10},
    {"SAMPLE 18", "Missing parameter(s)", 11},
    {"300 0", "Bad I/O port interval", 12},
    {"M3", "Bad I/O port interval", 12},
    {"SAMPLE 0 $300", "Ticks should be in the [1..1820] range", 19},
    {"SAMPLE 1821 $300", "Ticks should be in the [1..1820] range", 19},
    // The commands for a resident copy, with none there.
    {"UNLOAD", "Nonsense, for program is not in memory", 16},
    {"u", "Nonsense, for program is not in memory", 16},
    {"STATUS", "Nonsense, for program is not in memory", 17},
    {"i", "Nonsense, for program is not in memory", 17},
    {"RESET", "Nonsense, for program is not in memory", 17},
    {"rst", "Nonsense, for program is not in memory", 17},
    {"REPORT", "Nonsense, for program is not in memory", 17},
    {"r", "Nonsense, for program is not in memory", 17},
};

}  // namespace volka
