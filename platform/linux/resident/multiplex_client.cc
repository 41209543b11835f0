#include "platform/linux/resident/multiplex_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/linux/resident/busy_copy.h"
#include "platform/linux/resident/copy_user.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/noted_fault.h"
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
    // The copy's directory, socket file and listener are all the copy's
    // user's, or this is no copy: what anybody else made there answers
    // nothing.
    const UniqueFd copyDirectory = FindCopyDirectory(directory.Get(), copyUid_);
    if (!copyDirectory) return;
    struct stat socketFile {};
    if (fstatat(copyDirectory.Get(), SocketName, &socketFile, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(socketFile.st_mode) || socketFile.st_uid != copyUid_) {
      return;
    }
    const UniqueFd connection = ConnectRequestSocket(copyDirectory.Get(), SocketName);
    const std::optional<uid_t> peer = connection ? PeerUid(connection.Get()) : std::nullopt;
    if (!peer || *peer != copyUid_) return;  // nobody answered
    // A copy listens, so nothing is being installed: others may go on.
    lock_.Release();
    const EndingCopy copy(copyDirectory.Get(), SocketName);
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
  // Past its bounds the copy is stopped listened to, and the run says why:
  // text and a file cut there never pass for a whole report.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds_.milliseconds);
  std::size_t screenBytes = 0;
  std::size_t screenLines = 0;
  std::size_t fileBytes = 0;
  const auto Overrun = [&](const std::string& what) {
    Show();
    std::string who = "the resident copy";
    if (const std::optional<pid_t> pid = PeerPid(connection)) {
      who += " (pid " + std::to_string(*pid) + ")";
    }
    throw NotedFault{{FaultNumber::GeneralFailure, FaultLocation::Multiplex},
                     who + " " + what + ", more than any real request does; this run stops there"};
  };
  const auto ToScreen = [&](std::size_t bytes, std::size_t lines) {
    screenBytes += bytes;
    screenLines += lines;
    if (screenBytes > bounds_.screenBytes) {
      Overrun("sent more than " + std::to_string(bounds_.screenBytes) + " bytes of text");
    }
    if (screenLines > bounds_.screenLines) {
      Overrun("sent more than " + std::to_string(bounds_.screenLines) + " lines of text");
    }
  };
  Outcome outcome = Outcome::Silent;
  for (;;) {
    // Rounded up, so that a wait cut short by the deadline ends at it or
    // after it, never a moment before, when it would pass for silence.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const auto TookTooLong = [&] {
      Overrun("took more than " + std::to_string(bounds_.milliseconds / 1000) +
              " s over one request");
    };
    if (left.count() <= 0) TookTooLong();
    const ssize_t got = ReceiveWithin(connection, buffer.data(), buffer.size(),
                                      std::min<int>(patience_, static_cast<int>(left.count())));
    if (got < 0 && std::chrono::steady_clock::now() >= until) TookTooLong();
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
          ToScreen(work.bytes.size(),
                   static_cast<std::size_t>(std::count(work.bytes.begin(), work.bytes.end(), '\x0A')));
          if (!failed) shown += work.bytes;
          break;
        case WorkKind::EndLine:
          ToScreen(1, 1);
          if (!failed) shown += '\x0A';
          break;
        case WorkKind::Beep:
          ToScreen(1, 0);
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
          fileBytes += work.bytes.size();
          if (fileBytes > bounds_.fileBytes) {
            Overrun("wrote more than " + std::to_string(bounds_.fileBytes) + " bytes to its file");
          }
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
