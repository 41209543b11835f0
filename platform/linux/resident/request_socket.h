// The multiplex request on the wire: a SOCK_SEQPACKET Unix socket in the
// runtime directory. A request is one message of the nine registers, 18
// bytes little-endian in the order AX BX CX DX SI DI BP DS ES, and nothing
// else: no descriptor travels. While the copy serves it, the connection
// carries the copy's screen and file work (session_wire.h) and at last
// the answer.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/linux/system/unique_fd.h"
#include "platform/register_block.h"

namespace volka::gnulinux {

inline constexpr std::size_t RegisterMessageSize = 18;
using RegisterMessage = std::array<std::uint8_t, RegisterMessageSize>;

RegisterMessage EncodeRegisters(const RegisterBlock& regs);
RegisterBlock DecodeRegisters(std::span<const std::uint8_t, RegisterMessageSize> message);

// The resident copy's own directory in the runtime directory, the socket
// file's name in it, and the socket's path from the runtime directory.
inline constexpr const char* CopyDirectoryName = "copy";
inline constexpr const char* SocketName = "socket";
inline constexpr const char* SocketInRuntimeDirectory = "copy/socket";

// A socket bound as `name` in the open directory `directory` (owner-only,
// whatever the umask), non-blocking and not listening yet. Faults (at
// 2Fh) when it cannot be bound, an existing entry of that name included.
UniqueFd BindRequestSocket(int directory, const char* name);

// A non-blocking connection to the socket `name` in `directory`; empty when
// nobody takes it: no socket file (or no directory on its way), or one
// that a killed copy left behind. Faults (at 2Fh) for any other failure:
// 33, noted, when a copy listens but its queue of connections is full.
UniqueFd ConnectRequestSocket(int directory, const char* name);

// The user id of the process at the other end of a connection: for a
// listening socket, the one it had when it began to listen.
std::optional<uid_t> PeerUid(int socket);
// The same for its process id.
std::optional<pid_t> PeerPid(int socket);

// `bytes` as one message. False when not all of it was sent (the peer has
// gone, or no room on a socket that does not block); retries after a
// signal; never raises SIGPIPE.
bool SendMessage(int socket, std::span<const std::uint8_t> bytes);

bool SendRegisters(int socket, const RegisterBlock& regs);

// A request as it arrived.
// The signature words a resident copy answers to: AX and DX of a request
// that is for this copy.
struct RequestIdentity {
  std::uint16_t ax = 0;
  std::uint16_t dx = 0;
  bool Matches(const RegisterBlock& registers) const {
    return registers.ax == ax && registers.dx == dx;
  }
};

struct Request {
  RegisterBlock registers;
  UniqueFd connection;  // where the work and the answer go; set by whoever accepted it
};

enum class Receive {
  Complete,  // `request` holds the registers
  NotYet,    // nothing has arrived yet
  Dropped,   // malformed, or the peer has gone; any descriptor it sent is closed
};

// Without waiting. Well formed is exactly 18 bytes and nothing attached.
Receive ReceiveRequest(int socket, Request& request);

}  // namespace volka::gnulinux
