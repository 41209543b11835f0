// What the host hands a starting process: its arguments, its environment
// and the path of its executable.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/fault.h"

namespace volka::host {

struct ProcessStart {
  std::vector<std::string> arguments;    // argv[1] onwards
  std::vector<std::string> environment;  // "NAME=value", in order
  std::string executablePath;            // host path of the running binary
  std::string xdgRuntimeDir;             // XDG_RUNTIME_DIR, empty when unset

  // From main's argc/argv, environ and /proc/self/exe (argv[0] when /proc
  // cannot tell).
  static ProcessStart FromProcess(int argc, char** argv);

  // An argument `--version`: the host answers it, and the program does not
  // run. (`--help` reaches the program as its help word.)
  bool AsksForVersion() const;
};

// Writes "volka <version>" and a line end to standard output. The fault of
// a failed write, as for any write there; a closed pipe is none.
std::optional<Fault> ShowVersion();

}  // namespace volka::host
