#include "platform/linux/resident/requester_session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/system/descriptors.h"

namespace volka::gnulinux {

void RequesterSession::Begin(UniqueFd connection) {
  connection_ = std::move(connection);
  message_.Clear();
  awaited_ = 0;
  ignored_ = 0;
  failedWrite_.reset();
  open_.clear();
}

void RequesterSession::ScreenWrite(std::string_view cp437) {
  while (Active() && !cp437.empty()) {
    const std::size_t room = std::min(cp437.size(), message_.TextRoom());
    if (room == 0) {
      Flush();
      continue;
    }
    message_.AddText(cp437.substr(0, room));
    cp437.remove_prefix(room);
  }
}

void RequesterSession::ScreenEndLine() {
  if (Active() && !message_.AddEndLine() && Flush()) message_.AddEndLine();
}

void RequesterSession::Beep() {
  if (Active() && !message_.AddBeep() && Flush()) message_.AddBeep();
}

void RequesterSession::CloseFile(std::uint16_t handle) noexcept {
  std::erase(open_, handle);
  if (Active() && !message_.AddClose(handle) && Flush()) message_.AddClose(handle);
}

std::uint16_t RequesterSession::CreateTextFile(std::string_view name) {
  // Every write before it is done first, and a failed one raised.
  if (Active() && Flush() && TakeReplies(0)) RaiseFailedWrite();
  if (Active() && !message_.AddCreate(name)) {
    throw Fault{FaultNumber::PathNotFound, FaultLocation::CreateFile};  // no DOS name is that long
  }
  if (Active() && Send() && TakeReplies(0)) {
    if (failedWrite_) {
      const Fault fault = *failedWrite_;  // the create's own: nothing to go on with
      failedWrite_.reset();
      throw fault;
    }
    open_.push_back(created_);
    return created_;
  }
  throw Fault{FaultNumber::GeneralFailure, FaultLocation::CreateFile};
}

void RequesterSession::WriteHandle(std::uint16_t handle, std::string_view bytes) {
  if (Active() && TakeReplies(std::nullopt)) RaiseFailedWrite();
  do {
    if (!Active()) throw Fault{FaultNumber::GeneralFailure, FaultLocation::WriteHandle};
    // Long writes go in pieces; a short one is not split across messages.
    const std::size_t piece = std::min(bytes.size(), message_.WriteRoom());
    if ((piece < bytes.size() && (piece < 512 || !message_.Empty())) ||
        !message_.AddWrite(handle, bytes.substr(0, piece))) {
      Flush();
      continue;
    }
    bytes.remove_prefix(piece);
  } while (!bytes.empty());
}

void RequesterSession::HandBack(const RegisterBlock& answer) noexcept {
  while (!open_.empty()) CloseFile(open_.back());
  if (!Active()) return;
  // The replies still to come are waited for: a socket closed with
  // messages unread resets the connection, and the requester would lose
  // the end of the work and the answer with it.
  if (message_.AddAnswer(answer) || (Flush() && message_.AddAnswer(answer))) {
    if (Send()) TakeReplies(0);
  }
  GiveUp();
}

void RequesterSession::RaiseFailedWrite() {
  if (!failedWrite_) return;
  const Fault fault = *failedWrite_;
  failedWrite_.reset();
  // What the requester replies to from now on comes after it went on.
  ignored_ = awaited_;
  if (!message_.AddResume() && Flush()) message_.AddResume();
  throw fault;
}

bool RequesterSession::TakeReplies(std::optional<int> until) noexcept {
  while (Active() && awaited_ > 0) {
    std::uint8_t bytes[ReplySize + 1];
    const bool wait = until && awaited_ > *until;
    const ssize_t got = wait ? ReceiveWithin(connection_.Get(), bytes, sizeof bytes, patience_)
                             : recv(connection_.Get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    const auto reply =
        got > 0 ? DecodeReply({bytes, static_cast<std::size_t>(got)}) : std::nullopt;
    if (!reply) {
      GiveUp();
      return false;
    }
    --awaited_;
    if (ignored_ > 0) {
      --ignored_;
      continue;
    }
    created_ = reply->handle;
    if (reply->fault && !failedWrite_) failedWrite_ = reply->fault;
  }
  return Active();
}

bool RequesterSession::Flush() noexcept {
  if (message_.Empty()) return Active();
  if (message_.WantsReply() && !TakeReplies(Window - 1)) return false;
  return Send();
}

bool RequesterSession::Send() noexcept {
  const auto bytes = message_.Bytes();
  const bool wantsReply = message_.WantsReply();
  for (;;) {
    const ssize_t sent = send(connection_.Get(), bytes.data(), bytes.size(),
                              MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(bytes.size())) break;
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        PollFor(connection_.Get(), POLLOUT, patience_)) {
      continue;
    }
    GiveUp();
    return false;
  }
  message_.Clear();
  if (wantsReply) ++awaited_;
  return true;
}

void RequesterSession::GiveUp() noexcept {
  connection_.Reset();
  open_.clear();  // the requester's, which it closes itself
  message_.Clear();
  awaited_ = 0;
  ignored_ = 0;
}

}  // namespace volka::gnulinux
