#include "platform/host/multiplex_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/fault.h"
#include "platform/host/descriptors.h"
#include "platform/host/request_socket.h"
#include "platform/host/runtime_dir.h"
#include "platform/host/session_wire.h"

namespace volka::host {
namespace {

// A reply the copy waits for; a copy that went away meanwhile shows at
// the next receive.
void SendReply(int connection, const Reply& reply, int patience) {
  const ReplyMessage message = EncodeReply(reply);
  while (!SendMessage(connection, message)) {
    if (errno != EAGAIN || !PollFor(connection, POLLOUT, patience)) return;
  }
}

}  // namespace

void MultiplexClient::Request(RegisterBlock& regs) {
  const UniqueFd directory = OpenRuntimeDirectory(xdgRuntimeDir_);
  // A lock held past the patience by a run that does not let go: ask the
  // copy anyway; only an install needs the lock.
  lock_.Acquire(directory.Get());
  const UniqueFd connection = ConnectRequestSocket(directory.Get(), SocketName);
  if (!connection || PeerUid(connection.Get()) != geteuid()) return;  // nobody answered
  // A copy listens, so nothing is being installed: others may go on.
  lock_.Release();
  if (!SendRegisters(connection.Get(), regs)) return;
  if (DoTheWork(connection.Get(), regs)) return;
}

bool MultiplexClient::DoTheWork(int connection, RegisterBlock& regs) {
  bool begun = false;
  std::array<std::uint8_t, SessionMessageLimit + 1> buffer;
  for (;;) {
    if (!PollFor(connection, POLLIN, patience_)) break;
    const ssize_t got = recv(connection, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // closed without an answer
    const auto records =
        static_cast<std::size_t>(got) <= SessionMessageLimit
            ? DecodeWork({buffer.data(), static_cast<std::size_t>(got)})
            : std::nullopt;
    if (!records) break;
    for (const Work& work : *records) {
      if (work.kind == WorkKind::Answer) {
        regs = work.registers;
        return true;
      }
      begun = true;
      Reply reply;
      try {
        switch (work.kind) {
          case WorkKind::Text: local_.ScreenWrite(work.bytes); break;
          case WorkKind::EndLine: local_.ScreenEndLine(); break;
          case WorkKind::Beep: local_.Beep(); break;
          case WorkKind::Close: local_.CloseFile(work.handle); break;
          case WorkKind::Create: reply.handle = local_.CreateTextFile(work.bytes); break;
          case WorkKind::Write: local_.WriteHandle(work.handle, work.bytes); break;
          case WorkKind::Answer: break;
        }
      } catch (const Fault& fault) {
        reply.fault = fault;
      }
      if (work.kind == WorkKind::Create || work.kind == WorkKind::Write) SendReply(connection, reply, patience_);
    }
  }
  if (begun) throw Fault{FaultNumber::GeneralFailure, FaultLocation::Multiplex};
  return false;
}

}  // namespace volka::host
