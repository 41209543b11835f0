/*
 * Binds the copy's socket under a fixed name and records which file that made, so that later steps
 * can tell it from another file at the same name. Bind comes first: the check, the removal and the
 * watch all use the directory it stored, which is the caller's descriptor and is not closed here.
 */
#include "platform/linux/resident/socket_file.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/resident/request_socket.h"

namespace volka::gnulinux {

UniqueFd SocketFile::Bind(int directory) {
  directory_ = directory;
  // Whoever listens there is a copy that a presence check found silent:
  // a second copy must not take its place.
  if (ConnectRequestSocket(directory, SocketName)) {
    throw Fault{FaultNumber::LockViolation, FaultLocation::Multiplex};
  }
  // With no entry there the call fails harmlessly, so its result is not looked at.
  unlinkat(directory, SocketName, 0);  // a socket left by a copy that was killed
  UniqueFd socket = BindRequestSocket(directory, SocketName);
  bound_ = IdOfEntry(directory, SocketName);
  return socket;
}

bool SocketFile::StillOurs() const {
  return bound_ && IdOfEntry(directory_, SocketName) == bound_;
}

void SocketFile::RemoveIfOurs() noexcept {
  if (StillOurs()) unlinkat(directory_, SocketName, 0);
  // Forgotten even when nothing was removed, so a second call does nothing.
  bound_.reset();
}

UniqueFd SocketFile::Watch(int runtimeDirectory) const {
  UniqueFd watch(AboveStandardStreams(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)));
  if (!watch) ThrowErrno(errno, FaultLocation::Multiplex);
  // IN_ONLYDIR is not an event: it makes adding the watch fail unless the path is a directory.
  constexpr std::uint32_t Gone = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  constexpr std::uint32_t Changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | Gone;
  const struct {
    int directory;
    std::uint32_t events;
  } watched[] = {{directory_, Changes}, {runtimeDirectory, Gone}};
  for (const auto& w : watched) {
    char buffer[128];
    const std::string path(PathThrough(w.directory, ".", buffer));
    if (inotify_add_watch(watch.Get(), path.c_str(), w.events) < 0) {
      ThrowErrno(errno, FaultLocation::Multiplex);
    }
  }
  return watch;
}

}  // namespace volka::gnulinux
