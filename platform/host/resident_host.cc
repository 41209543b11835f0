#include "platform/host/resident_host.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/descriptors.h"
#include "platform/host/resident_process.h"
#include "platform/host/runtime_dir.h"

namespace volka::host {
namespace {

constexpr std::uint64_t kEmsPageBytes = 16384;

// The socket file as it was bound, to tell it from one a later copy bound
// at the same name (an inode number alone may be used again).
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A requester's console that is a pipe as an open file of the copy's own
// that does not block: a pipe nobody reads must not hold up the copy, its
// sampling and every other requester. Anything else keeps the requester's
// open file (a file's offset is shared with the requester; opening a
// device anew may act on it).
UniqueFd WithoutBlocking(UniqueFd console) {
  struct stat info {};
  if (fstat(console.Get(), &info) != 0 || !S_ISFIFO(info.st_mode)) return console;
  const std::string path = "/proc/self/fd/" + std::to_string(console.Get());
  UniqueFd own(
      AboveStandardStreams(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
  return own ? std::move(own) : std::move(console);
}

}  // namespace

void ResidentHost::SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) {
  armed_ = true;
  signatureAX_ = signatureAX;
  signatureDX_ = signatureDX;
  if (wakes_) wakes_->ArmRequests(signatureAX, signatureDX);
}

void ResidentHost::SetTimerWake(std::uint32_t ticks) {
  ticks_ = ticks;
  if (wakes_) wakes_->Timer().Arm(ticks);
}

void ResidentHost::DisarmTimerWake() {
  ticks_ = 0;
  if (wakes_) wakes_->Timer().Disarm();
}

void ResidentHost::GoResident(std::string_view swapPath, std::span<const std::byte> image) {
  // Access is taken here, in the foreground, so that a refusal is an
  // error line instead of a resident copy that dies unseen.
  if (!machine_.ports) throw Fault{FaultNumber::NotOffered, 0};
  machine_.ports->EnsureAccess();

  runtimeDir_ = RuntimeDirectory();
  lock_.Acquire(runtimeDir_);  // held already after a presence check
  image_ = image;
  ChooseSwapArea(swapPath, image);

  UniqueFd listener;
  UniqueFd ready;
  pid_t child = -1;
  try {
    // Under the lock a live copy would have answered the presence check,
    // so a socket found here is stale.
    socketPath_ = runtimeDir_ + "/socket";
    listener = BindRequestSocket(socketPath_);
    lstat(socketPath_.c_str(), &socketFile_);
    child = ForkWithReadyPipe(ready);
  } catch (...) {
    RemoveSocketIfOurs();
    swap_.Remove();
    throw;
  }
  if (child == 0) {
    BecomeResidentCopy(std::move(listener), std::move(ready));
    return;  // at the first wake
  }

  listener.Reset();
  if (const std::uint8_t fault = AwaitReady(ready.Get()); fault != 0) {
    waitpid(child, nullptr, 0);
    RemoveSocketIfOurs();
    swap_.Remove();
    throw Fault{fault, MultiplexLocation};
  }
  console_.FinishLine();
  std::exit(0);
}

void ResidentHost::ChooseSwapArea(std::string_view swapPath, std::span<const std::byte> image) {
  if (std::uint64_t{machine_.dos.emsFreePages} * kEmsPageBytes >= image.size()) return;
  std::string path = files_.Paths().Resolve(swapPath, AT_FDCWD, FaultLocation::CreateFile).path;
  if (path.empty() || path.front() != '/') {
    // A drive mapped to a relative directory: the copy will stand in /.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  swap_.CreateFile(path, image);
}

void ResidentHost::BecomeResidentCopy(UniqueFd listener, UniqueFd ready) {
  try {
    console_.Retarget(STDERR_FILENO);  // lets go of the installer's terminal
    lock_.ForgetInChild();             // the parent holds it until it exits
    DetachFromStarter({listener.Get(), ready.Get()});
    UniqueFd signals = StopSignals();
    if (listen(listener.Get(), SOMAXCONN) != 0) {
      throw Fault{FaultNumber::GeneralFailure, MultiplexLocation};
    }
    wakes_ = std::make_unique<WakeSource>(std::move(listener), std::move(signals));
    if (armed_) wakes_->ArmRequests(signatureAX_, signatureDX_);
    wakes_->Timer().Arm(ticks_);
  } catch (const Fault& fault) {
    ReportReady(ready.Get(), fault.number);
    _exit(1);
  } catch (...) {
    ReportReady(ready.Get(), FaultNumber::GeneralFailure);
    _exit(1);
  }
  resident_ = true;
  ReportReady(ready.Get(), 0);
  ready.Reset();
  SleepUntilWake();
}

void ResidentHost::SleepUntilWake() {
  if (!resident_) throw Fault{FaultNumber::NotOffered, MultiplexLocation};
  HandBackAnswer();
  swap_.Rewrite(image_);
  for (;;) {
    switch (wakes_->Wait(request_)) {
      case WakeSource::Wake::Timer:
        wake_ = WakeKind::Timer;
        return;
      case WakeSource::Wake::Request:
        registers_ = request_.registers;
        request_.console = WithoutBlocking(std::move(request_.console));
        console_.Retarget(request_.console.Get());
        lastConsole_ = std::move(request_.console);
        files_.SetCurrentDirectory(request_.directory.Get());
        wake_ = WakeKind::Request;
        return;
      case WakeSource::Wake::Stop:
        EndResident();
        std::exit(0);
    }
  }
}

void ResidentHost::HandBackAnswer() noexcept {
  if (!request_.connection) return;
  console_.FinishLine();  // before the requester's shell shows its prompt
  // A terminal stays at hand for a later beep; a pipe or a file is let go
  // before the answer, or whoever reads it would wait for its end.
  if (lastConsole_ && isatty(lastConsole_.Get()) == 0) {
    console_.Retarget(STDERR_FILENO);
    lastConsole_.Reset();
  }
  SendRegisters(request_.connection.Get(), registers_);
  request_.connection.Reset();
  files_.SetCurrentDirectory(AT_FDCWD);
  request_.directory.Reset();
}

void ResidentHost::EndResident() noexcept {
  if (!resident_) return;
  resident_ = false;
  HandBackAnswer();
  // Under the lock, so that a copy being installed meanwhile keeps its socket.
  InstallLock lock;
  try {
    lock.Acquire(runtimeDir_);
  } catch (...) {
    // without the lock, then: ending must not fail
  }
  RemoveSocketIfOurs();
  wakes_.reset();
  swap_.Remove();
  armed_ = false;
  ticks_ = 0;
}

void ResidentHost::RemoveSocketIfOurs() noexcept {
  if (socketFile_.st_ino == 0) return;
  struct stat now {};
  if (lstat(socketPath_.c_str(), &now) == 0 && SameFile(now, socketFile_)) {
    unlink(socketPath_.c_str());
  }
  socketFile_ = {};
}

}  // namespace volka::host
