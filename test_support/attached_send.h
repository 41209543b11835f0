// Test support: a message sent with descriptors attached, as no part of
// the program sends one but a hostile or confused requester may. Header
// only, for the unit tests and the fuzz targets alike.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace volka {

// The most descriptors SendWithDescriptors attaches to one message.
inline constexpr std::size_t MostAttachedDescriptors = 8;

// `bytes` as one message, with `descriptors` attached (SCM_RIGHTS) when
// there are any. False when not all of it was sent or there are more
// descriptors than MostAttachedDescriptors; retries after a signal; never
// raises SIGPIPE.
inline bool SendWithDescriptors(int socket, std::span<const std::uint8_t> bytes,
                                std::span<const int> descriptors) {
  if (descriptors.size() > MostAttachedDescriptors) return false;
  iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MostAttachedDescriptors)] = {};
  if (!descriptors.empty()) {
    const std::size_t size = sizeof(int) * descriptors.size();
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(size);
    cmsghdr* attached = CMSG_FIRSTHDR(&header);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(size);
    std::memcpy(CMSG_DATA(attached), descriptors.data(), size);
  }
  for (;;) {
    const ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent) == bytes.size();
    if (errno != EINTR) return false;
  }
}

}  // namespace volka
