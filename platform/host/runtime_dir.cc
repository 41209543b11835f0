#include "platform/host/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fault.h"
#include "platform/host/errno_faults.h"

namespace volka::host {

std::string RuntimeDirectoryPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/volka";
  return "/tmp/volka-" + std::to_string(geteuid());
}

void PrepareRuntimeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    chmod(path.c_str(), 0700);  // the umask may have taken the owner's bits
  } else if (errno != EEXIST) {
    const int error = errno;
    throw Fault{error == ENOENT ? FaultNumber::PathNotFound
                                : FaultNumberForErrno(error, FaultNumber::GeneralFailure),
                MultiplexLocation};
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    throw Fault{FaultNumber::AccessDenied, MultiplexLocation};
  }
}

std::string RuntimeDirectory() {
  std::string path = RuntimeDirectoryPath();
  PrepareRuntimeDirectory(path);
  return path;
}

}  // namespace volka::host
