#include "platform/linux/resident/ending_copy.h"

#include <algorithm>
#include <thread>

#include "platform/linux/resident/request_socket.h"

namespace volka::gnulinux {

bool EndingCopy::Gone() const {
  // A copy that ends removes its socket file first. One killed on the way
  // leaves it behind, and nobody takes a connection there any more; a
  // connection taken is dropped by the copy unread.
  if (IdOfEntry(directory_, name_) != socket_) return true;
  return !ConnectRequestSocket(directory_, name_);
}

bool EndingCopy::AwaitGone(std::chrono::steady_clock::time_point deadline) const {
  // Nothing here signals the end of another process, so it is looked for,
  // with growing pauses: a copy that is ending goes within its unload's
  // half second.
  auto pause = std::chrono::milliseconds(1);
  while (!Gone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace volka::gnulinux
