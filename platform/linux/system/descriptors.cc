#include "platform/linux/system/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/system/monotonic_clock.h"

namespace volka::gnulinux {
namespace {

long long NowMilliseconds() { return MonotonicNanoseconds() / NanosecondsPerMillisecond; }

// About one turn of a short conversation between two running processes.
constexpr long long LookNanoseconds = 20000;

// Whether this process may run on more than one processor. Asked of the
// kernel by a system call: sysconf's count reads a file under /sys, and
// the resident copy, which first gets here while it serves, opens no path.
bool SeveralProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // It fails only where the processors outnumber what the set can hold.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return true;
  return CPU_COUNT(&allowed) > 1;
}

}  // namespace

int WriteRest(int fd, std::string_view bytes, ssize_t written) {
  for (;;) {
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      if (bytes.empty()) return 0;
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      if (!PollFor(fd, POLLOUT, WriteRoomMilliseconds)) return EAGAIN;
    }
    written = write(fd, bytes.data(), bytes.size());
  }
}

bool PollFor(int fd, short events, int milliseconds) {
  const long long until = NowMilliseconds() + milliseconds;
  for (;;) {
    pollfd watched{fd, events, 0};
    const long long left = until - NowMilliseconds();
    const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

ssize_t ReceiveWithin(int fd, void* buffer, std::size_t size, int milliseconds) {
  return ReceiveWithin(fd, buffer, size, milliseconds, recv);
}

ssize_t ReceiveWithin(int fd, void* buffer, std::size_t size, int milliseconds,
                      ReceiveCall receive) {
  // On one processor the peer cannot answer while this one looks.
  static const bool look = SeveralProcessors();
  const long long lookUntil = look ? MonotonicNanoseconds() + LookNanoseconds : 0;
  bool slept = false;
  // The end was reported once. A receive that found the queue empty and
  // then the peer's close reports the end although the peer's last
  // message came in between; a receive after the close was seen finds it.
  bool ended = false;
  for (;;) {
    const ssize_t got = receive(fd, buffer, size, MSG_DONTWAIT);
    if (got > 0 || (got == 0 && ended)) return got;
    if (got == 0) {
      ended = true;
      continue;
    }
    // A peer that closed with messages of ours unread resets the
    // connection; what it sent before is still there to be read.
    if (errno == EINTR || errno == ECONNRESET) continue;
    if (ended) return 0;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || slept) return -1;
    if (MonotonicNanoseconds() < lookUntil) continue;
    if (!PollFor(fd, POLLIN, milliseconds)) return -1;
    slept = true;  // one receive after the wait: a wake-up with nothing is the end
  }
}

int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return fd;
  close(fd);
  return moved;
}

std::optional<FileId> IdOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> IdOfEntry(int directory, const char* name) {
  struct stat info {};
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::string_view PathThrough(int fd, std::string_view name, char (&buffer)[128]) {
  const int length = std::snprintf(buffer, sizeof buffer, "/proc/self/fd/%d/%.*s", fd,
                                   static_cast<int>(name.size()), name.data());
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  return {buffer, static_cast<std::size_t>(length)};
}

}  // namespace volka::gnulinux
