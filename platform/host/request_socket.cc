/*
 * Carries nine registers, with descriptors beside them, over Unix sequenced-packet sockets. One
 * side binds a path and the other connects to it; a request goes out through SendRegisters and
 * SendMessage and comes in through ReceiveRequest, and ReceiveAnswer reads the reply. Both
 * directions share one encoding, and the socket keeps message bounds, so the length received tells
 * a whole message from a short or long one. Setup failures are thrown as faults, while failures of
 * a message come back as return values.
 */
#include "platform/host/request_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fault.h"
#include "platform/host/descriptors.h"
#include "platform/host/errno_faults.h"
#include "platform/host/runtime_dir.h"

namespace volka::host {
namespace {

[[noreturn]] void ThrowFor(int error) {
  throw Fault{FaultNumberForErrno(error, FaultNumber::GeneralFailure), MultiplexLocation};
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero needs a place too: with the 108 bytes Linux gives sun_path, 107
  // characters fit and 108 fault instead of being cut to another name.
  if (path.size() >= sizeof address.sun_path) ThrowFor(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

UniqueFd NewSocket(int flags) {
  UniqueFd fd(AboveStandardStreams(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | flags, 0)));
  if (!fd) ThrowFor(errno);
  return fd;
}

bool Writable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // An O_PATH descriptor names a file without opening it for reading or writing, so it is refused
  // before its access mode is looked at.
  if (flags < 0 || (flags & O_PATH) != 0) return false;
  return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
}

bool IsDirectory(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

RegisterMessage EncodeRegisters(const RegisterBlock& regs) {
  // The order here is the wire order, and DecodeRegisters must keep to it. An ax of E456h goes out
  // as 56h, E4h in bytes 0 and 1.
  const std::uint16_t words[] = {regs.ax, regs.bx, regs.cx, regs.dx, regs.si,
                                 regs.di, regs.bp, regs.ds, regs.es};
  RegisterMessage message{};
  for (std::size_t i = 0; i < std::size(words); ++i) {
    message[2 * i] = LowByte(words[i]);
    message[2 * i + 1] = HighByte(words[i]);
  }
  return message;
}

RegisterBlock DecodeRegisters(const RegisterMessage& message) {
  std::uint16_t words[9];
  for (std::size_t i = 0; i < std::size(words); ++i) {
    words[i] = MakeWord(message[2 * i + 1], message[2 * i]);
  }
  // The braces fill the fields in the order RegisterBlock declares them, so reordering that struct
  // would silently swap registers here.
  return {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8]};
}

UniqueFd BindRequestSocket(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  UniqueFd fd = NewSocket(SOCK_NONBLOCK);
  // bind refuses a name that already exists, even one nobody listens on. The result is ignored
  // because having no old file is normal, and a file that stays makes bind fail.
  unlink(path.c_str());  // a socket left by a copy that was killed
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowFor(errno);
  }
  return fd;
}

UniqueFd ConnectRequestSocket(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  UniqueFd fd = NewSocket(0);
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  // Nobody listening is an ordinary outcome, reported by an empty descriptor; the unconnected
  // socket closes on return.
  if (errno == ENOENT || errno == ECONNREFUSED) return {};
  ThrowFor(errno);
}

std::optional<uid_t> PeerUid(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

bool SendMessage(int socket, std::span<const std::uint8_t> bytes, std::span<const int> descriptors) {
  if (descriptors.size() > MostAttachedDescriptors) return false;
  iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MostAttachedDescriptors)] = {};
  if (!descriptors.empty()) {
    const std::size_t size = sizeof(int) * descriptors.size();
    header.msg_control = control;
    // CMSG_SPACE counts the padding after the data and CMSG_LEN does not. On 64-bit Linux one
    // descriptor takes 24 bytes of space but has a length of 20, from which the receiver works out
    // (20 - 16) / 4 = 1.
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

bool SendRegisters(int socket, const RegisterBlock& regs, std::span<const int> descriptors) {
  // Stricter than SendMessage's own limit, since ReceiveRequest drops a message with more than
  // two.
  if (descriptors.size() > 2) return false;
  const RegisterMessage message = EncodeRegisters(regs);
  return SendMessage(socket, message, descriptors);
}

Receive ReceiveRequest(int socket, Request& request) {
  // One byte more than a message, room for more descriptors than a request
  // carries: a longer message, or a third descriptor, shows as such.
  std::uint8_t bytes[RegisterMessageSize + 1];
  constexpr std::size_t kRoom = 4;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kRoom)];
  iovec data{bytes, sizeof bytes};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  // The close-on-exec flag is set as the descriptors arrive, leaving no moment in which another
  // thread's exec could inherit them.
  const ssize_t received = recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (received < 0) {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Receive::NotYet
                                                                     : Receive::Dropped;
  }

  // Take ownership of every descriptor first, so that each is closed
  // whatever else is wrong with the message.
  UniqueFd passed[kRoom];
  std::size_t count = 0;
  bool foreign = false;
  for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr; part = CMSG_NXTHDR(&header, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) {
      foreign = true;
      continue;
    }
    const std::size_t n = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < n; ++i) {
      int fd;
      // Copied bytewise because CMSG_DATA does not promise alignment for an int.
      std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
      if (count < kRoom) {
        passed[count++].Reset(fd);
      } else {
        close(fd);
        foreign = true;
      }
    }
  }

  // The count is tested before the descriptors are looked at, so both slots are filled by then. A
  // closed peer gives a length of 0 and is dropped here too; on return, passed closes whatever it
  // holds.
  if (foreign || received != static_cast<ssize_t>(RegisterMessageSize) || count != 2 ||
      (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || !Writable(passed[0].Get()) ||
      !IsDirectory(passed[1].Get())) {
    return Receive::Dropped;
  }
  RegisterMessage message;
  std::memcpy(message.data(), bytes, message.size());
  // The caller's request is written only from here on, so NotYet and Dropped leave it as it was.
  request.registers = DecodeRegisters(message);
  request.console = std::move(passed[0]);
  request.directory = std::move(passed[1]);
  return Receive::Complete;
}

std::optional<RegisterBlock> ReceiveAnswer(int socket) {
  std::uint8_t bytes[RegisterMessageSize + 1];
  for (;;) {
    // The spare byte makes a longer reply show as 19 instead of passing for 18; a closed
    // connection gives 0.
    const ssize_t received = recv(socket, bytes, sizeof bytes, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received != static_cast<ssize_t>(RegisterMessageSize)) return std::nullopt;
    RegisterMessage message;
    std::memcpy(message.data(), bytes, message.size());
    return DecodeRegisters(message);
  }
}

}  // namespace volka::host
