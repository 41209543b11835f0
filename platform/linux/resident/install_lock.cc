#include "platform/linux/resident/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/fault.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/private_umask.h"

namespace volka::gnulinux {

UniqueFd InstallLock::OpenFile(int directory) {
  UniqueFd fd;
  {
    const PrivateUmask mask;
    fd.Reset(AboveStandardStreams(openat(directory, "lock",
                                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                                             O_NOCTTY,
                                         0600)));
  }
  if (!fd) ThrowErrno(errno, FaultLocation::Multiplex);
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw Fault{FaultNumber::AccessDenied, FaultLocation::Multiplex};
  }
  return fd;
}

bool InstallLock::Acquire(int directory, std::chrono::milliseconds patience) {
  if (Held()) return true;
  return Take(OpenFile(directory), patience);
}

bool InstallLock::AcquireThrough(int file, std::chrono::milliseconds patience) {
  if (Held()) return true;
  UniqueFd fd(fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!fd) ThrowErrno(errno, FaultLocation::Multiplex);
  return Take(std::move(fd), patience);
}

void InstallLock::Release() {
  if (fd_) flock(fd_.Get(), LOCK_UN);
  fd_.Reset();
}

bool InstallLock::Take(UniqueFd fd, std::chrono::milliseconds patience) {
  // flock belongs to the open file description: a fork shares it, which is
  // what lets the installing parent hold it until the child listens. It
  // has no time limit of its own, so it is tried, with growing pauses.
  const auto until = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) ThrowErrno(errno, FaultLocation::Multiplex);
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  fd_ = std::move(fd);
  return true;
}

}  // namespace volka::gnulinux
