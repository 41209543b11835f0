/*
 * Carries the nine registers of a request as one packet over a Unix socket and makes both ends of
 * that socket. The serving side binds, its caller starts listening, and ReceiveRequest reads from
 * an accepted connection; the requesting side connects and calls SendRegisters. Failures while
 * setting up throw, except that an absent listener gives an empty descriptor, whereas failures on
 * a live connection come back as return values.
 */
#include "platform/linux/resident/request_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/fault.h"
#include "platform/linux/system/attached_descriptors.h"
#include "platform/linux/resident/busy_copy.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/private_umask.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint32_t Location = FaultLocation::Multiplex;

// bind and connect take a path only: the directory is named through its
// descriptor, never by the path it was opened by.
sockaddr_un AddressOf(int directory, const char* name) {
  char buffer[128];
  const std::string_view path = PathThrough(directory, name, buffer);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An empty path would leave a leading zero byte, which Linux takes for an abstract address. The
  // `>=` keeps room for the terminator the zeroed struct supplies: with 108 bytes, 107 characters
  // fit and 108 throw.
  if (path.empty() || path.size() >= sizeof address.sun_path) ThrowErrno(ENAMETOOLONG, Location);
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

UniqueFd NewSocket() {
  UniqueFd fd(AboveStandardStreams(
      socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)));
  if (!fd) ThrowErrno(errno, Location);
  return fd;
}

}  // namespace

RegisterMessage EncodeRegisters(const RegisterBlock& regs) {
  // This order is the wire format; DecodeRegisters reads the same positions, so the two change
  // together.
  const std::uint16_t words[] = {regs.ax, regs.bx, regs.cx, regs.dx, regs.si,
                                 regs.di, regs.bp, regs.ds, regs.es};
  RegisterMessage message{};
  for (std::size_t i = 0; i < std::size(words); ++i) {
    message[2 * i] = LowByte(words[i]);
    message[2 * i + 1] = HighByte(words[i]);
  }
  return message;
}

RegisterBlock DecodeRegisters(std::span<const std::uint8_t, RegisterMessageSize> message) {
  std::uint16_t words[9];
  for (std::size_t i = 0; i < std::size(words); ++i) {
    // The high byte comes second on the wire: 02 01 becomes 0x0102.
    words[i] = MakeWord(message[2 * i + 1], message[2 * i]);
  }
  return {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8]};
}

UniqueFd BindRequestSocket(int directory, const char* name) {
  const sockaddr_un address = AddressOf(directory, name);
  UniqueFd fd = NewSocket();
  // bind creates the socket file with a mode cut by the umask, so this must be in force before it.
  const PrivateUmask mask;
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowErrno(errno, Location);
  }
  return fd;
}

UniqueFd ConnectRequestSocket(int directory, const char* name) {
  const sockaddr_un address = AddressOf(directory, name);
  UniqueFd fd = NewSocket();
  while (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return {};
    // On a Unix socket EAGAIN means a full queue, not a connection under way, so there is nothing
    // to poll for.
    if (errno == EAGAIN) throw BusyCopy(std::nullopt);
    ThrowErrno(errno, Location);
  }
  return fd;
}

std::optional<uid_t> PeerUid(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::optional<pid_t> PeerPid(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.pid;
}

bool SendMessage(int socket, std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent) == bytes.size();
    // A full socket buffer (EAGAIN) ends here too: the call does not wait for room.
    if (errno != EINTR) return false;
  }
}

bool SendRegisters(int socket, const RegisterBlock& regs) {
  const RegisterMessage message = EncodeRegisters(regs);
  return SendMessage(socket, message);
}

Receive ReceiveRequest(int socket, Request& request) {
  // One byte more than a message, and room for a descriptor: a longer
  // message, or anything attached, shows as such.
  std::uint8_t bytes[RegisterMessageSize + 1];
  // Holds four descriptors; with more, the kernel sets MSG_CTRUNC.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  iovec data{bytes, sizeof bytes};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  const ssize_t received = recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (received < 0) {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Receive::NotYet
                                                                     : Receive::Dropped;
  }
  // Descriptors are already open in this process once recvmsg returns, so they are closed before
  // any verdict; an earlier return would leak them.
  const bool attached = CloseAttached(header);
  // A peer that has closed gives 0 bytes and is dropped here as well.
  if (attached || received != static_cast<ssize_t>(RegisterMessageSize) ||
      (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    return Receive::Dropped;
  }
  request.registers = DecodeRegisters(std::span<const std::uint8_t, RegisterMessageSize>(
      bytes, RegisterMessageSize));
  return Receive::Complete;
}

}  // namespace volka::gnulinux
