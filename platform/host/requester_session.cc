/*
 * Packs screen and file work into one outgoing message and carries it over a connected socket.
 * Where adding to the message fails, the callers flush it and try once more on the emptied one.
 * CreateTextFile and WriteHandle finish through Exchange, which sends the message and waits for
 * one reply, while HandBack sends the answer and waits for nothing. A connection that fails ends
 * in GiveUp, which makes Active() false, so the methods test Active() again after anything that
 * may send.
 */
#include "platform/host/requester_session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/host/descriptors.h"

namespace volka::host {

void RequesterSession::Begin(UniqueFd connection) {
  connection_ = std::move(connection);
  // A session begun over an unfinished one must not carry the old requester's work to the new one.
  message_.Clear();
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
  if (Active() && !message_.AddClose(handle) && Flush()) message_.AddClose(handle);
}

std::uint16_t RequesterSession::CreateTextFile(std::string_view name) {
  // The throw needs a name refused even by an emptied message. When Flush fails instead, the
  // session is given up and Exchange below raises the fault.
  if (Active() && !message_.AddCreate(name) && Flush() && !message_.AddCreate(name)) {
    throw Fault{FaultNumber::PathNotFound, FaultLocation::CreateFile};  // no DOS name is that long
  }
  return Exchange(FaultLocation::CreateFile).handle;
}

void RequesterSession::WriteHandle(std::uint16_t handle, std::string_view bytes) {
  // Long writes go in pieces, each answered; a short one joins the screen
  // work gathered so far.
  do {
    // The body runs once even for empty bytes, so a write of length zero is also sent and
    // answered.
    std::size_t piece = std::min(bytes.size(), message_.WriteRoom());
    if (piece < bytes.size() && !message_.Empty()) {
      if (!Flush()) break;
      piece = std::min(bytes.size(), message_.WriteRoom());
    }
    if (!Active()) break;
    message_.AddWrite(handle, bytes.substr(0, piece));
    Exchange(FaultLocation::WriteHandle);
    bytes.remove_prefix(piece);
  } while (!bytes.empty());
  if (!Active()) throw Fault{FaultNumber::GeneralFailure, FaultLocation::WriteHandle};
}

void RequesterSession::HandBack(const RegisterBlock& answer) noexcept {
  if (!Active()) return;
  if (message_.AddAnswer(answer) || (Flush() && message_.AddAnswer(answer))) Send();
  GiveUp();  // done: the connection closes
}

Reply RequesterSession::Exchange(std::uint32_t location) {
  if (Active() && Send() && PollFor(connection_.Get(), POLLIN, patience_)) {
    // One byte more than a reply, so that an overlong message is not cut to the right length.
    std::uint8_t bytes[ReplySize + 1];
    ssize_t got;
    while ((got = recv(connection_.Get(), bytes, sizeof bytes, MSG_DONTWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (got > 0) {
      if (const auto reply = DecodeReply({bytes, static_cast<std::size_t>(got)})) {
        // A fault the requester reports leaves the session active; only a missing or malformed
        // reply gives it up.
        if (reply->fault) throw *reply->fault;
        return *reply;
      }
    }
  }
  GiveUp();
  throw Fault{FaultNumber::GeneralFailure, location};
}

bool RequesterSession::Flush() noexcept { return message_.Empty() || Send(); }

bool RequesterSession::Send() noexcept {
  const auto bytes = message_.Bytes();
  message_.Clear();
  for (;;) {
    const ssize_t sent = send(connection_.Get(), bytes.data(), bytes.size(),
                              MSG_DONTWAIT | MSG_NOSIGNAL);
    // A partial send is not resumed: it matches none of the retries below and gives the requester
    // up.
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        PollFor(connection_.Get(), POLLOUT, patience_)) {
      continue;
    }
    GiveUp();
    return false;
  }
}

void RequesterSession::GiveUp() noexcept {
  connection_.Reset();
  message_.Clear();
}

}  // namespace volka::host
