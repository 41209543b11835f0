// The multiplex request on the wire: a SOCK_SEQPACKET Unix socket whose
// messages are the nine registers, 18 bytes little-endian in the order AX
// BX CX DX SI DI BP DS ES. A request carries two descriptors with it
// (SCM_RIGHTS): the requester's screen console, then its current
// directory. The answer is the nine registers alone.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/host/unique_fd.h"
#include "platform/register_block.h"

namespace volka::host {

inline constexpr std::size_t RegisterMessageSize = 18;
using RegisterMessage = std::array<std::uint8_t, RegisterMessageSize>;

RegisterMessage EncodeRegisters(const RegisterBlock& regs);
RegisterBlock DecodeRegisters(const RegisterMessage& message);

// A socket bound to `path`, not listening yet, with an older socket file
// of that name removed first. Faults (at 2Fh) when it cannot be bound.
UniqueFd BindRequestSocket(const std::string& path);

// A connection to the socket at `path`; empty when nobody listens there
// (no socket file, or one that a killed copy left behind). Faults for any
// other failure.
UniqueFd ConnectRequestSocket(const std::string& path);

// The user id of the process at the other end of a connection.
std::optional<uid_t> PeerUid(int socket);

// The most descriptors SendMessage attaches to one message.
inline constexpr std::size_t MostAttachedDescriptors = 8;

// `bytes` as one message with `descriptors` attached (SCM_RIGHTS). False
// when it was not sent whole (the peer has gone, or more descriptors than
// MostAttachedDescriptors); retries after a signal; never raises SIGPIPE.
bool SendMessage(int socket, std::span<const std::uint8_t> bytes, std::span<const int> descriptors);

// The registers as one message with at most two `descriptors` attached.
bool SendRegisters(int socket, const RegisterBlock& regs, std::span<const int> descriptors = {});

// A request as it arrived, with the descriptors that came along.
struct Request {
  RegisterBlock registers;
  UniqueFd console;     // writable
  UniqueFd directory;   // a directory
  UniqueFd connection;  // where the answer goes; set by whoever accepted it
};

enum class Receive {
  Complete,  // `request` holds the registers, console and directory
  NotYet,    // nothing has arrived yet
  Dropped,   // malformed, or the peer has gone: every descriptor it sent is closed
};

// Without waiting. Well formed is exactly 18 bytes with exactly two
// descriptors, a writable one and then a directory, nothing truncated.
Receive ReceiveRequest(int socket, Request& request);

// Waits for the answer; nullopt when the connection closes first or the
// reply is not 18 bytes.
std::optional<RegisterBlock> ReceiveAnswer(int socket);

}  // namespace volka::host
