// What a sleeping resident copy waits for, all in one blocking wait in the
// kernel: its timer, new connections on its socket, the requests they
// send, changes in its runtime directory, and the signals that end it. Connections stay pending in a small
// table until a well-formed request arrives, for at most a second each.
// While the table is full, new connections wait in the socket's backlog:
// a connection closed for want of room would tell its requester that no
// copy is resident.
#pragma once

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/linux/resident/request_socket.h"
#include "platform/linux/system/unique_fd.h"
#include "platform/linux/resident/wake_timer.h"

namespace volka::gnulinux {

class WakeSource {
 public:
  // DirectoryGone: the runtime directory itself was moved or removed, so
  // no requester finds the copy by its path any more.
  enum class Wake { Timer, Request, DirectoryChanged, DirectoryGone, Stop };

  // `listener`: a listening SOCK_SEQPACKET socket, non-blocking. `signals`:
  // a signalfd whose signals end the copy, or none. `directory`: an
  // inotify descriptor on the runtime directory, or none. `servedUser`:
  // the only user id whose connections are taken (a copy of root's runs
  // as another). Faults (at 2Fh) when the wait cannot be set up.
  WakeSource(UniqueFd listener, UniqueFd signals, UniqueFd directory = {},
             uid_t servedUser = geteuid());

  // A socket bound anew takes the place of the old one, whose connections
  // still pending stay.
  void ReplaceListener(UniqueFd listener);

  // Requests whose AX and DX match wake the copy; any other request, and
  // every request before the first call, gets its registers back at once.
  void ArmRequests(const RequestIdentity& identity) { identity_ = identity; }

  WakeTimer& Timer() { return timer_; }

  // Blocks until the next wake. At a Request wake `request` holds the
  // requester's registers and connection.
  Wake Wait(Request& request);

  // Room for every requester of a busy moment and a few that send nothing.
  static constexpr std::size_t PendingLimit = 32;

 private:
  struct Pending {
    UniqueFd connection;
    long long deadline = 0;  // MonotonicNanoseconds()
  };

  void Watch(int fd, std::uint64_t tag);
  void ListenWhileThereIsRoom();
  std::optional<std::size_t> FreeSlot() const;
  void AcceptConnections();
  bool TakeRequest(std::size_t slot, Request& request);
  void Drop(std::size_t slot);
  void DropOverdue();
  int MillisecondsToNextDeadline() const;

  UniqueFd listener_;
  uid_t servedUser_;
  UniqueFd signals_;
  UniqueFd directory_;
  WakeTimer timer_;
  UniqueFd epoll_;
  std::array<Pending, PendingLimit> pending_;
  bool listening_ = true;  // the listener's connections wake the wait
  std::optional<RequestIdentity> identity_;  // none: not armed
};

}  // namespace volka::gnulinux
