/*
 * Provides the steps that turn a forked child into a detached process, with failed system calls
 * raised as faults. Parent and child share a pipe: the child writes one byte when its setup has
 * succeeded or failed, and the parent blocks until that byte or end of file. DetachFromStarter
 * closes whatever it is not told to keep, so a descriptor made earlier, the pipe's end included,
 * must be passed to it, and StopSignals belongs after it.
 */
#include "platform/host/resident_process.h"

#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/fault.h"
#include "platform/host/errno_faults.h"
#include "platform/host/runtime_dir.h"

namespace volka::host {
namespace {

[[noreturn]] void ThrowFor(int error, std::uint8_t otherwise) {
  throw Fault{FaultNumberForErrno(error, otherwise), MultiplexLocation};
}

}  // namespace

pid_t ForkWithReadyPipe(UniqueFd& ready) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) ThrowFor(errno, FaultNumber::GeneralFailure);
  UniqueFd reading(ends[0]);
  UniqueFd writing(ends[1]);
  const pid_t pid = fork();
  if (pid < 0) ThrowFor(errno, FaultNumber::OutOfMemory);
  // Each process keeps one end and drops the other on return. If the parent held on to the writing
  // end, AwaitReady would never see end of file from a child that died.
  ready = pid == 0 ? std::move(writing) : std::move(reading);
  return pid;
}

void DetachFromStarter(std::initializer_list<int> keep) {
  setsid();
  if (chdir("/") != 0) ThrowFor(errno, FaultNumber::PathNotFound);
  const UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!null) ThrowFor(errno, FaultNumber::FileNotFound);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (dup2(null.Get(), stream) < 0) ThrowFor(errno, FaultNumber::GeneralFailure);
  }
  std::vector<int> kept(keep);
  kept.push_back(null.Get());
  std::sort(kept.begin(), kept.end());
  unsigned first = STDERR_FILENO + 1;
  // Closes the gaps between the kept descriptors. With 3, 5 and 8 kept, it closes 4, then 6 to 7,
  // and the call after the loop takes 9 and up.
  for (const int fd : kept) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first) close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  close_range(first, ~0U, 0);
}

UniqueFd StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, signal);
  // Blocked first, since an unblocked signal would take its default action and end the process
  // instead of waiting in the signalfd.
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) ThrowFor(errno, FaultNumber::GeneralFailure);
  UniqueFd fd(signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd) ThrowFor(errno, FaultNumber::GeneralFailure);
  return fd;
}

void ReportReady(int ready, std::uint8_t faultNumber) noexcept {
  while (write(ready, &faultNumber, 1) < 0 && errno == EINTR) {
  }
}

std::uint8_t AwaitReady(int ready) noexcept {
  std::uint8_t word = 0;
  for (;;) {
    const ssize_t got = read(ready, &word, 1);
    if (got == 1) return word;
    if (got < 0 && errno == EINTR) continue;
    return FaultNumber::GeneralFailure;
  }
}

}  // namespace volka::host
