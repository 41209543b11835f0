// Small helpers for file descriptors.
#pragma once

#include <string_view>

namespace volka::host {

// How long a write waits for room on a descriptor that does not block.
inline constexpr int WriteRoomMilliseconds = 2000;

// One write(2) of the whole request, continued only when the kernel took
// part of it or a signal interrupted it, or, on a descriptor that does not
// block, when room came within WriteRoomMilliseconds. 0 when every byte
// was written, else the errno of the failed write (EAGAIN: no room came).
int WriteAll(int fd, std::string_view bytes);

// A descriptor the process opened itself, moved above 0, 1 and 2 when it
// landed there because one of them was closed at start, so that no file
// or terminal ever answers for standard output. Returns the descriptor to
// use (the original is closed when moved).
int AboveStandardStreams(int fd);

}  // namespace volka::host
