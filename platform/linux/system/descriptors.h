// Small helpers for file descriptors.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/linux/system/direct_syscalls.h"

namespace volka::gnulinux {

// How long a write waits for room on a descriptor that does not block.
inline constexpr int WriteRoomMilliseconds = 2000;

// What WriteAll does after a first write that did not take every byte
// (`written`, -1 when it failed).
int WriteRest(int fd, std::string_view bytes, ssize_t written);

// One write(2) of the whole request, continued only when the kernel took
// part of it or a signal interrupted it, or, on a descriptor that does not
// block, when room came within WriteRoomMilliseconds. 0 when every byte
// was written, else the errno of the failed write (EAGAIN: no room came).
// Inline up to the first write, made in place, which usually takes it
// all: a survey writes here once a port.
inline int WriteAll(int fd, std::string_view bytes) {
  if (bytes.empty()) return 0;
  const ssize_t written = DirectWrite(fd, bytes.data(), bytes.size());
  if (written == static_cast<ssize_t>(bytes.size())) return 0;
  return WriteRest(fd, bytes, written);
}

// Waits up to `milliseconds` for `events` (poll's) on `fd`, a signal
// notwithstanding. False when the time ran out first.
bool PollFor(int fd, short events, int milliseconds);

// One message from a socket that does not block, waiting at most
// `milliseconds` for it: the byte count, 0 at the end of the connection,
// -1 when none came in time or the receive failed. A peer usually answers
// within microseconds, so on a machine with more than one processor it
// looks for a little while before it sleeps: a conversation of many short
// messages then does not pay for two wake-ups at every turn. The end is
// taken only when a second receive confirms it: the kernel can report the
// end of a SOCK_SEQPACKET connection while the message the peer sent just
// before it closed is still being queued.
ssize_t ReceiveWithin(int fd, void* buffer, std::size_t size, int milliseconds);

// The same, receiving through `receive` (recv(2) as the kernel answers it):
// for the tests that play the kernel's part.
using ReceiveCall = ssize_t (*)(int fd, void* buffer, std::size_t size, int flags);
ssize_t ReceiveWithin(int fd, void* buffer, std::size_t size, int milliseconds,
                      ReceiveCall receive);

// A descriptor the process opened itself, moved above 0, 1 and 2 when it
// landed there because one of them was closed at start, so that no file
// or terminal ever answers for standard output. Returns the descriptor to
// use (the original is closed when moved).
int AboveStandardStreams(int fd);

// Which file a descriptor or a name leads to.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> IdOf(int fd);
// The entry `name` of `directory` itself, a link not followed.
std::optional<FileId> IdOfEntry(int directory, const char* name);

// "/proc/self/fd/N/name": the entry `name` of the open directory `fd`, for
// the calls that take a path only (bind, connect, inotify).
std::string_view PathThrough(int fd, std::string_view name, char (&buffer)[128]);

}  // namespace volka::gnulinux
