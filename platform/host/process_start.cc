#include "platform/host/process_start.h"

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
  for (int i = 1; i < argc; ++i) start.arguments.emplace_back(argv[i]);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    start.environment.emplace_back(*entry);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) start.xdgRuntimeDir = runtime;
  std::array<char, 4096> path{};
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
