// What the host hands a starting process: its arguments, its environment
// and the path of its executable.
#pragma once

#include <string>
#include <vector>

namespace volka::host {

struct ProcessStart {
  std::vector<std::string> arguments;    // argv[1] onwards
  std::vector<std::string> environment;  // "NAME=value", in order
  std::string executablePath;            // host path of the running binary
  std::string xdgRuntimeDir;             // XDG_RUNTIME_DIR, empty when unset

  // From main's argc/argv, environ and /proc/self/exe (argv[0] when /proc
  // cannot tell).
  static ProcessStart FromProcess(int argc, char** argv);
};

}  // namespace volka::host
