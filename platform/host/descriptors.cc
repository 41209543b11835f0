/*
 * Carries a write through partial writes, signals and full buffers until it is done or fails, and
 * moves descriptors clear of the standard three.
 */
#include "platform/host/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace volka::host {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      pollfd room{fd, POLLOUT, 0};
      int ready;
      while ((ready = poll(&room, 1, WriteRoomMilliseconds)) < 0 && errno == EINTR) {
      }
      // A timeout (0) and a failed poll both come back as EAGAIN, whatever errno poll left.
      if (ready <= 0) return EAGAIN;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // When no duplicate can be made, the original stays open and in use.
  if (moved < 0) return fd;
  close(fd);
  return moved;
}

}  // namespace volka::host
