// Descriptors that came with a message on a unix socket. Header only, so
// that the end-to-end tests' own requester, which links none of the host,
// closes them by the same rule.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace volka::gnulinux {

// Takes ownership of every descriptor a message brought, so that each is
// closed whatever else is wrong with it; true when there was any.
inline bool CloseAttached(msghdr& header) {
  bool any = false;
  for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr; part = CMSG_NXTHDR(&header, part)) {
    any = true;
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t n = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < n; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
      close(fd);
    }
  }
  return any;
}

}  // namespace volka::gnulinux
