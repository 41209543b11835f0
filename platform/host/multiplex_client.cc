#include "platform/host/multiplex_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <cerrno>

#include "platform/fault.h"
#include "platform/host/busy_copy.h"
#include "platform/host/copy_user.h"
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
  const UniqueFd connection = ConnectRequestSocket(directory.Get(), SocketInRuntimeDirectory);
  const std::optional<uid_t> peer = connection ? PeerUid(connection.Get()) : std::nullopt;
  if (!peer || !CouldBeCopyOf(*peer, geteuid())) return;  // nobody answered
  // A copy listens, so nothing is being installed: others may go on.
  lock_.Release();
  if (!SendRegisters(connection.Get(), regs)) return;
  if (DoTheWork(connection.Get(), regs)) return;
}

bool MultiplexClient::DoTheWork(int connection, RegisterBlock& regs) {
  bool begun = false;
  // A write that failed, until the copy says it has seen it: nothing but
  // closing is done meanwhile, as nothing would have been had the copy
  // waited for that write.
  std::optional<Fault> failed;
  std::array<std::uint8_t, SessionMessageLimit + 1> buffer;
  std::string shown;  // screen work, written at once before the next file work
  const auto Show = [&] {
    if (!shown.empty()) local_.ScreenWrite(shown);
    shown.clear();
  };
  for (;;) {
    const ssize_t got = ReceiveWithin(connection, buffer.data(), buffer.size(), patience_);
    if (got <= 0) {
      // Silent from the start, yet running: kept from this request by
      // others, not absent.
      if (got < 0 && !begun && PeerRuns(connection)) throw BusyCopy(PeerPid(connection));
      break;  // silent, or closed without an answer
    }
    const auto records =
        static_cast<std::size_t>(got) <= SessionMessageLimit
            ? DecodeWork({buffer.data(), static_cast<std::size_t>(got)})
            : std::nullopt;
    if (!records) break;
    Reply reply;
    bool replies = false;
    for (const Work& work : *records) {
      begun = begun || work.kind != WorkKind::Answer;
      switch (work.kind) {
        // On the DOS console a line end and a bell are the bytes 0Ah and 07h.
        case WorkKind::Text:
          if (!failed) shown += work.bytes;
          break;
        case WorkKind::EndLine:
          if (!failed) shown += '\x0A';
          break;
        case WorkKind::Beep:
          if (!failed) shown += '\x07';
          break;
        case WorkKind::Resume:
          failed.reset();
          break;
        case WorkKind::Close:
          Show();
          local_.CloseFile(work.handle);
          break;
        case WorkKind::Write:
          replies = true;
          if (failed) break;
          Show();
          try {
            local_.WriteHandle(work.handle, work.bytes);
          } catch (const Fault& fault) {
            failed = fault;
            if (!reply.fault) reply.fault = fault;
          }
          break;
        case WorkKind::Create:
          replies = true;
          if (failed) break;
          Show();
          try {
            reply.handle = local_.CreateTextFile(work.bytes);
          } catch (const Fault& fault) {
            if (!reply.fault) reply.fault = fault;
          }
          break;
        case WorkKind::Answer:
          Show();
          // The copy waits for the replies of all it sent before it ends.
          if (replies) SendReply(connection, reply, patience_);
          // A failed write the copy never saw ends this run as it would
          // have ended the request.
          if (failed) throw *failed;
          if (local_.ScreenCut()) throw Fault{FaultNumber::GeneralFailure, FaultLocation::Multiplex};
          regs = work.registers;
          return true;
      }
    }
    Show();
    if (replies) SendReply(connection, reply, patience_);
  }
  if (begun) throw Fault{FaultNumber::GeneralFailure, FaultLocation::Multiplex};
  return false;
}

}  // namespace volka::host
