#include "platform/host/process_start.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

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

}  // namespace volka::host
