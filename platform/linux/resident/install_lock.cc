#include "platform/linux/resident/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/fault.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/noted_fault.h"
#include "platform/linux/system/private_umask.h"

namespace volka::gnulinux {

UniqueFd InstallLock::OpenFile(int directory) {
  // The entry is looked at before anything opens it, as every other entry
  // of the runtime directory is: a FIFO or a device is never opened (nor
  // waited on), and a hard link to another file of this user's never
  // becomes a descriptor the copy could write through.
  UniqueFd entry;
  {
    const PrivateUmask mask;
    UniqueFd made(AboveStandardStreams(openat(
        directory, "lock", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600)));
    if (made) return made;
    if (errno != EEXIST) ThrowErrno(errno, FaultLocation::Multiplex);
  }
  entry.Reset(AboveStandardStreams(openat(directory, "lock", O_PATH | O_NOFOLLOW | O_CLOEXEC)));
  if (!entry) ThrowErrno(errno, FaultLocation::Multiplex);
  struct stat info {};
  if (fstat(entry.Get(), &info) != 0) ThrowErrno(errno, FaultLocation::Multiplex);
  std::string why;
  if (!S_ISREG(info.st_mode)) {
    why = "is not a regular file";
  } else if (info.st_uid != geteuid()) {
    why = "belongs to uid " + std::to_string(info.st_uid) + ", not to uid " +
          std::to_string(geteuid());
  } else if (info.st_nlink != 1) {
    why = "has another name (a hard link)";
  }
  if (why.empty()) {
    // The very file looked at, through its own descriptor.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", entry.Get());
    UniqueFd fd(AboveStandardStreams(open(self, O_RDWR | O_NOCTTY | O_CLOEXEC)));
    struct stat opened {};
    if (fd && fstat(fd.Get(), &opened) == 0 && opened.st_ino == info.st_ino &&
        opened.st_dev == info.st_dev) {
      return fd;
    }
    why = "could not be opened as it was seen";
  }
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
  const ssize_t length = readlink(link, path, sizeof path);
  const std::string where = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "?";
  throw NotedFault{{FaultNumber::AccessDenied, FaultLocation::Multiplex},
                   where + "/lock " + why + "; the resident copy needs it removed"};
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
