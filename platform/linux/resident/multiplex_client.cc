#include "platform/linux/resident/multiplex_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/linux/resident/busy_copy.h"
#include "platform/linux/resident/copy_user.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/resident/ending_copy.h"
#include "platform/linux/resident/request_socket.h"
#include "platform/linux/resident/runtime_dir.h"
#include "platform/linux/resident/session_wire.h"

namespace volka::gnulinux {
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
  const RegisterBlock sent = regs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_);
  for (;;) {
    // A lock held past the patience by a run that does not let go: ask the
    // copy anyway; only an install needs the lock.
    lock_.Acquire(directory.Get());
    const UniqueFd connection = ConnectRequestSocket(directory.Get(), SocketInRuntimeDirectory);
    const std::optional<uid_t> peer = connection ? PeerUid(connection.Get()) : std::nullopt;
    if (!peer || !CouldBeCopyOf(*peer, geteuid())) return;  // nobody answered
    // A copy listens, so nothing is being installed: others may go on.
    lock_.Release();
    const EndingCopy copy(directory.Get(), SocketInRuntimeDirectory);
    if (!SendRegisters(connection.Get(), regs)) return;
    const Outcome outcome = DoTheWork(connection.Get(), regs);
    if (outcome == Outcome::Silent || (outcome == Outcome::Answered && regs != sent)) return;
    // Given back untouched, or hung up on: a copy that is ending, which
    // holds the socket a little longer. Once it is gone, whoever is there
    // then is asked, under the lock again: a SAMPLE right after an UNLOAD
    // installs, and never shows its settings to fail on the socket.
    if (!copy.AwaitGone(deadline) || std::chrono::steady_clock::now() >= deadline) {
      throw Fault{FaultNumber::LockViolation, FaultLocation::Multiplex};
    }
    regs = sent;
  }
}

MultiplexClient::Outcome MultiplexClient::DoTheWork(int connection, RegisterBlock& regs) {
  bool begun = false;
  // The file this request may make, until it is asked for; then the handle
  // its create gave (none: -1), until it is closed.
  bool mayCreate = !file_.name.empty() && regs.bx == file_.command;
  int made = -1;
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
  // What only another process playing the copy asks for.
  const auto Refuse = [&] {
    Show();
    throw Fault{FaultNumber::AccessDenied, FaultLocation::Multiplex};
  };
  Outcome outcome = Outcome::Silent;
  for (;;) {
    const ssize_t got = ReceiveWithin(connection, buffer.data(), buffer.size(), patience_);
    if (got == 0) outcome = Outcome::Closed;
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
        // Text goes through the console's CP437 glyphs as the program's own
        // does; on the DOS console a line end and a bell are the bytes 0Ah
        // and 07h.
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
          if (work.handle != made) Refuse();
          Show();
          local_.CloseFile(work.handle);
          made = -1;
          break;
        case WorkKind::Write:
          if (work.handle != made) Refuse();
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
          if (!mayCreate || work.bytes != file_.name) Refuse();
          mayCreate = false;
          replies = true;
          Show();
          try {
            made = reply.handle = local_.CreateTextFile(file_.name);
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
          return Outcome::Answered;
      }
    }
    Show();
    if (replies) SendReply(connection, reply, patience_);
  }
  if (begun) throw Fault{FaultNumber::GeneralFailure, FaultLocation::Multiplex};
  return outcome;
}

}  // namespace volka::gnulinux
