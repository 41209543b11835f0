// What the host hands a starting process: its arguments, its environment
// and the path of its executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"

namespace volka::gnulinux {

struct ProcessStart {
  std::vector<std::string> arguments;    // argv[1] onwards
  std::vector<std::string> environment;  // "NAME=value", in order
  std::string executablePath;            // host path of the running binary
  std::string xdgRuntimeDir;             // XDG_RUNTIME_DIR, empty when unset

  // From main's argc/argv, environ and /proc/self/exe (argv[0] when /proc
  // cannot tell).
  static ProcessStart FromProcess(int argc, char** argv);

  // The Linux options the host answers itself, as Linux programs do, and
  // the program does not run: the first argument `--version` or `--help`.
  // (HELP, /? and the other help words are the program's.)
  enum class HostOption { None, Version, Help };
  HostOption AsksTheHost() const;
};

// Opens /dev/null on each of standard input, output and error that is
// closed, before anything else is opened: a run started with them closed
// would otherwise find its own pipes and sockets there, and a copy's
// detaching would put /dev/null over them.
void OpenClosedStandardStreams();

// Sets SIGPIPE aside for the whole process, before anything is written: a
// closed pipe on standard output is then a failed write (EPIPE), which the
// writes there take as no failure, instead of the end of the process.
void IgnoreBrokenPipes();

// Writes "volka <version>" and a line end to standard output. The fault of
// a failed write, as for any write there; a closed pipe is none.
std::optional<Fault> ShowVersion();

// Writes `screen`, a CP437 screen whose lines are parted by 0Ah, to
// standard output in UTF-8 with Linux line ends, the last line ended too.
// Faults as ShowVersion.
std::optional<Fault> ShowOnStandardOutput(std::string_view screen);

// What `volka --help` says after the program's help screen, for the shell
// and the machine a Linux user runs it in: lines parted by 0Ah, the first
// of them empty, the last without its end.
extern const std::string_view LinuxHelpLines;

}  // namespace volka::gnulinux
