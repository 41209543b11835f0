#include "platform/host/process_start.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/host/descriptors.h"
#include "platform/host/errno_faults.h"
#include "platform/host/version.h"

extern char** environ;

namespace volka::host {

ProcessStart ProcessStart::FromProcess(int argc, char** argv) {
  ProcessStart start;
  // Each list allocated once: in an emulated PC every first call at the
  // start of a process costs microseconds.
  if (argc > 1) start.arguments.assign(argv + 1, argv + argc);
  if (environ != nullptr) {
    char** end = environ;
    while (*end != nullptr) ++end;
    start.environment.assign(environ, end);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) start.xdgRuntimeDir = runtime;
  std::array<char, PATH_MAX> path;  // left unset: readlink says how much it wrote
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
    start.executablePath.assign(path.data(), static_cast<std::size_t>(length));
  } else if (argc > 0) {
    start.executablePath = argv[0];
  }
  return start;
}

bool ProcessStart::AsksForVersion() const {
  return std::find(arguments.begin(), arguments.end(), "--version") != arguments.end();
}

std::optional<Fault> ShowVersion() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is no failure, as for a survey
  const std::string line = std::string(PackageName) + " " + PackageVersion + "\n";
  const int error = WriteAll(STDOUT_FILENO, line);
  if (error == 0 || error == EPIPE) return std::nullopt;
  return Fault{FaultNumberForErrno(error, FaultNumber::WriteFault), FaultLocation::WriteHandle};
}

}  // namespace volka::host
