#include "platform/linux/resident/wake_source.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/monotonic_clock.h"
#include "platform/linux/resident/session_wire.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint64_t ListenerTag = 0;
constexpr std::uint64_t TimerTag = 1;
constexpr std::uint64_t SignalTag = 2;
constexpr std::uint64_t DirectoryTag = 3;
constexpr std::uint64_t FirstPendingTag = 16;

constexpr long long RequestSeconds = 1;  // to send a request after connecting

// Reads every event that came: true when the directory itself went away
// (moved, removed), else only that something in it changed matters.
bool DrainGone(int inotify) {
  alignas(inotify_event) char events[4096];
  bool gone = false;
  ssize_t got;
  while ((got = read(inotify, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      gone = gone || (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return gone;
}

// A request whose requester has already hung up (it gave up waiting for a
// copy that was stopped) is not carried out when the copy comes back.
bool HungUp(int connection) {
  pollfd watched{connection, POLLRDHUP, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLRDHUP)) != 0;
}

}  // namespace

WakeSource::WakeSource(UniqueFd listener, UniqueFd signals, UniqueFd directory, uid_t servedUser)
    : listener_(std::move(listener)),
      servedUser_(servedUser),
      signals_(std::move(signals)),
      directory_(std::move(directory)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (!epoll_) ThrowErrno(errno, FaultLocation::Multiplex);
  Watch(listener_.Get(), ListenerTag);
  Watch(timer_.Descriptor(), TimerTag);
  if (signals_) Watch(signals_.Get(), SignalTag);
  if (directory_) Watch(directory_.Get(), DirectoryTag);
}

void WakeSource::ReplaceListener(UniqueFd listener) {
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, listener_.Get(), nullptr);
  listener_ = std::move(listener);
  Watch(listener_.Get(), ListenerTag);
  listening_ = true;
}

void WakeSource::Watch(int fd, std::uint64_t tag) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = tag;
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &event) != 0) ThrowErrno(errno, FaultLocation::Multiplex);
}

WakeSource::Wake WakeSource::Wait(Request& request) {
  for (;;) {
    // Here, not only after a wait that woke nothing: a copy kept busy by
    // requests must still drop the connections whose second is up.
    DropOverdue();
    ListenWhileThereIsRoom();
    epoll_event events[PendingLimit + 4];
    const int ready = epoll_wait(epoll_.Get(), events, static_cast<int>(std::size(events)),
                                 MillisecondsToNextDeadline());
    if (ready < 0 && errno != EINTR) ThrowErrno(errno, FaultLocation::Multiplex);
    for (int i = 0; i < ready; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == SignalTag) {
        signalfd_siginfo info;
        if (read(signals_.Get(), &info, sizeof info) == sizeof info) return Wake::Stop;
      } else if (tag == DirectoryTag) {
        return DrainGone(directory_.Get()) ? Wake::DirectoryGone : Wake::DirectoryChanged;
      } else if (tag == TimerTag) {
        if (timer_.TakeExpirations()) return Wake::Timer;
      } else if (tag == ListenerTag) {
        AcceptConnections();
      } else if (TakeRequest(tag - FirstPendingTag, request)) {
        return Wake::Request;
      }
    }
  }
}

void WakeSource::ListenWhileThereIsRoom() {
  const bool room = FreeSlot().has_value();
  if (room == listening_) return;
  epoll_event event{};
  event.events = room ? static_cast<std::uint32_t>(EPOLLIN) : 0U;
  event.data.u64 = ListenerTag;
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, listener_.Get(), &event) != 0) ThrowErrno(errno, FaultLocation::Multiplex);
  listening_ = room;
}

std::optional<std::size_t> WakeSource::FreeSlot() const {
  for (std::size_t slot = 0; slot < pending_.size(); ++slot) {
    if (!pending_[slot].connection) return slot;
  }
  return std::nullopt;
}

void WakeSource::AcceptConnections() {
  for (;;) {
    const std::optional<std::size_t> slot = FreeSlot();
    if (!slot) return;  // the rest wait in the backlog
    UniqueFd connection(accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection) return;  // none left (or a connection that went away at once)
    if (PeerUid(connection.Get()) != servedUser_) continue;  // another user's: dropped
    Pending& entry = pending_[*slot];
    entry.deadline = MonotonicNanoseconds() + RequestSeconds * NanosecondsPerSecond;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = FirstPendingTag + *slot;
    if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, connection.Get(), &event) == 0) {
      entry.connection = std::move(connection);
    }
  }
}

bool WakeSource::TakeRequest(std::size_t slot, Request& request) {
  if (slot >= pending_.size() || !pending_[slot].connection) return false;
  Request arrived;
  switch (ReceiveRequest(pending_[slot].connection.Get(), arrived)) {
    case Receive::NotYet:
      return false;
    case Receive::Dropped:
      Drop(slot);
      return false;
    case Receive::Complete:
      break;
  }
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, pending_[slot].connection.Get(), nullptr);
  arrived.connection = std::move(pending_[slot].connection);
  if (HungUp(arrived.connection.Get())) return false;
  if (!identity_ || !identity_->Matches(arrived.registers)) {
    // Not for this copy: the registers go back as they came.
    SendAnswer(arrived.connection.Get(), arrived.registers);
    return false;
  }
  request = std::move(arrived);
  return true;
}

void WakeSource::Drop(std::size_t slot) {
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, pending_[slot].connection.Get(), nullptr);
  pending_[slot].connection.Reset();
}

void WakeSource::DropOverdue() {
  const long long now = MonotonicNanoseconds();
  for (std::size_t slot = 0; slot < pending_.size(); ++slot) {
    const Pending& entry = pending_[slot];
    if (!entry.connection || entry.deadline > now) continue;
    // A request that came in time and waited while the copy was busy is
    // taken as it stands, not dropped.
    char byte;
    if (recv(entry.connection.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) continue;
    Drop(slot);
  }
}

int WakeSource::MillisecondsToNextDeadline() const {
  const long long now = MonotonicNanoseconds();
  long long nearest = -1;
  for (const Pending& entry : pending_) {
    if (!entry.connection) continue;
    const long long nanoseconds = entry.deadline - now;
    const long long milliseconds =
        nanoseconds <= 0 ? 0
                         : (nanoseconds + NanosecondsPerMillisecond - 1) / NanosecondsPerMillisecond;
    if (nearest < 0 || milliseconds < nearest) nearest = milliseconds;
  }
  return static_cast<int>(nearest);
}

}  // namespace volka::gnulinux
