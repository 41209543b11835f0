/*
 * Holds the steps by which a forked child becomes an independent process, and the pipe on which it
 * tells its parent how that went. The child detaches, turns ending signals into a readable
 * descriptor and gives up its privileges; a step that fails throws, and the caller passes the
 * fault to ReportReady, for which the parent waits in AwaitReady. Detaching closes every
 * descriptor not named, so whatever the child still needs, the pipe included, must be listed.
 */
#include "platform/linux/resident/resident_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/linux/system/descriptors.h"
#include "platform/linux/resident/fault_bytes.h"
#include "platform/linux/system/errno_faults.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint32_t Location = FaultLocation::Multiplex;

// Default actions other than ending the process.
bool LeavesItRunning(int signal) {
  switch (signal) {
    case SIGKILL:  // cannot be caught
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGPIPE:  // ignored: sends use MSG_NOSIGNAL and writes take EPIPE
      return true;
    default:
      return false;
  }
}

constexpr std::size_t ReadySize = FaultBytesSize;  // no fault: listening

}  // namespace

pid_t ForkWithReadyPipe(UniqueFd& ready) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) ThrowErrno(errno, Location);
  UniqueFd reading(ends[0]);
  UniqueFd writing(ends[1]);
  const pid_t pid = fork();
  if (pid < 0) ThrowErrno(errno, Location, FaultNumber::OutOfMemory);
  // The end not moved out is closed on return. The parent must not keep the writing end, or a
  // child that dies silently would never show as end of file.
  ready = pid == 0 ? std::move(writing) : std::move(reading);
  return pid;
}

void DetachFromStarter(std::initializer_list<int> keep) {
  // Works because a freshly forked child leads no process group.
  setsid();
  if (chdir("/") != 0) ThrowPathErrno(errno, Location);
  const UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!null) ThrowErrno(errno, Location);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (dup2(null.Get(), stream) < 0) ThrowErrno(errno, Location);
  }
  std::vector<int> kept(keep);
  kept.push_back(null.Get());
  std::sort(kept.begin(), kept.end());
  // Closes the gaps between the kept descriptors. With 4, 5 and 7 kept it closes 3, then 6, then
  // all from 8 up. Negative entries, as for a directory that was not opened, and duplicates fall
  // below `first` and are skipped.
  unsigned first = STDERR_FILENO + 1;
  for (const int fd : kept) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first) close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  close_range(first, ~0U, 0);
}

UniqueFd EndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (!LeavesItRunning(signal)) sigaddset(&ending, signal);
  }
  // Blocked before the signalfd is made: a signal that is not blocked would take its default
  // action instead of waiting to be read.
  if (sigprocmask(SIG_BLOCK, &ending, nullptr) != 0) ThrowErrno(errno, Location);
  UniqueFd fd(signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd) ThrowErrno(errno, Location);
  return fd;
}

void DropPrivileges(const CopyUser& to) {
  const Fault refused{FaultNumber::AccessDenied, Location};
  // When the process already runs as `to`, its groups stay as they are, and the checks on them
  // below are skipped.
  const bool changes = geteuid() != to.uid;
  // No way back through an executable, none through the ambient set.
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // The groups and the bounding set while the capabilities for them last.
  if (changes && (setgroups(0, nullptr) != 0 || setresgid(to.gid, to.gid, to.gid) != 0)) {
    throw refused;
  }
  // The kernel refuses the first number past its last capability, which ends the loop.
  for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
    prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  // After the groups, which a process that has left root may no longer change.
  if (changes && setresuid(to.uid, to.uid, to.uid) != 0) throw refused;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the call splits the capability sets over two 32-bit halves, hence two entries
  // here and in `held`.
  __user_cap_data_struct none[2] = {};
  syscall(SYS_capset, &header, none);

  // What is left, seen as the kernel sees it.
  uid_t uids[3];
  gid_t gids[3];
  __user_cap_data_struct held[2] = {};
  if (getresuid(&uids[0], &uids[1], &uids[2]) != 0 ||
      getresgid(&gids[0], &gids[1], &gids[2]) != 0 ||
      syscall(SYS_capget, &header, held) != 0) {
    throw refused;
  }
  for (const __user_cap_data_struct& set : held) {
    if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0) throw refused;
  }
  if (uids[0] != to.uid || uids[1] != to.uid || uids[2] != to.uid) throw refused;
  if (changes) {
    if (gids[0] != to.gid || gids[1] != to.gid || gids[2] != to.gid) throw refused;
    if (getgroups(0, nullptr) != 0) throw refused;
    // Here success is the failure: either call returning 0 means the way back to root is still
    // open.
    if (setresuid(0, 0, 0) == 0 || setresgid(0, 0, 0) == 0) throw refused;
  }
}

void ReportReady(int ready, const std::optional<Fault>& fault) noexcept {
  std::uint8_t word[ReadySize] = {};
  EncodeFault(fault, word);
  while (write(ready, word, sizeof word) < 0 && errno == EINTR) {
  }
}

std::optional<Fault> AwaitReady(int ready) noexcept {
  std::uint8_t word[ReadySize];
  for (;;) {
    if (!PollFor(ready, POLLIN, ReadyMilliseconds)) return Fault{FaultNumber::GeneralFailure, Location};
    const ssize_t got = read(ready, word, sizeof word);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 means the child ended without a word.
    if (got != static_cast<ssize_t>(sizeof word)) return Fault{FaultNumber::GeneralFailure, Location};
    return DecodeFault(word);
  }
}

}  // namespace volka::gnulinux
