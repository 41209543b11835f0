#include "platform/host/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/host/descriptors.h"
#include "platform/host/errno_faults.h"
#include "platform/host/runtime_dir.h"

namespace volka::host {

void InstallLock::Acquire(const std::string& runtimeDir) {
  if (Held()) return;
  const std::string path = runtimeDir + "/lock";
  UniqueFd fd(AboveStandardStreams(
      open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600)));
  if (!fd) throw Fault{FaultNumberForErrno(errno, FaultNumber::GeneralFailure), MultiplexLocation};
  // flock belongs to the open file description: a fork shares it, which is
  // what lets the installing parent hold it until the child listens.
  while (flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      throw Fault{FaultNumberForErrno(errno, FaultNumber::GeneralFailure), MultiplexLocation};
    }
  }
  fd_ = std::move(fd);
}

}  // namespace volka::host
