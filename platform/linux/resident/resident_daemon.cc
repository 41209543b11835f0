#include "platform/linux/resident/resident_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/resident/copy_user.h"
#include "platform/linux/resident/request_socket.h"
#include "platform/linux/resident/resident_process.h"
#include "platform/linux/resident/runtime_dir.h"

namespace volka::gnulinux {
namespace {

void Listen(int socket) {
  if (listen(socket, SOMAXCONN) != 0) {
    throw Fault{FaultNumber::GeneralFailure, FaultLocation::Multiplex};
  }
}

}  // namespace

void ResidentDaemon::SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) {
  identity_ = RequestIdentity{signatureAX, signatureDX};
  if (wakes_) wakes_->ArmRequests(*identity_);
}

void ResidentDaemon::SetTimerWake(std::uint32_t ticks) {
  ticks_ = ticks;
  if (wakes_) wakes_->Timer().Arm(ticks);
}

void ResidentDaemon::DisarmTimerWake() {
  ticks_ = 0;
  if (wakes_) wakes_->Timer().Disarm();
}

bool ResidentDaemon::GoResident(std::string_view swapPath, std::span<const std::byte> image) {
  // Access is taken here, in the foreground, so that a refusal is an
  // error line instead of a resident copy that dies unseen.
  if (!machine_.ports) throw Fault{FaultNumber::NotOffered, 0};
  machine_.ports->EnsureAccess();

  runtimeDir_ = OpenRuntimeDirectory(xdgRuntimeDir_);
  // Held already after a presence check that nobody answered.
  if (!lock_.Acquire(runtimeDir_.Get())) {
    throw Fault{FaultNumber::LockViolation, FaultLocation::Multiplex};
  }
  image_ = image;
  if (std::uint64_t{machine_.dos.emsFreePages} * EmsPageBytes < image.size()) {
    swap_.Locate(files_.Paths().Resolve(swapPath, AT_FDCWD, FaultLocation::CreateFile).path);
  }

  copyDir_ = OpenCopyDirectory(runtimeDir_.Get());
  UniqueFd listener = socket_.Bind(copyDir_.Get());
  // Bound as root, the socket file goes to the copy's user: a requester
  // of root's takes nothing else for the copy's.
  if (const CopyUser copy = CopyUserOf(geteuid(), getegid());
      copy.uid != geteuid() &&
      fchownat(copyDir_.Get(), SocketName, copy.uid, copy.gid, AT_SYMLINK_NOFOLLOW) != 0) {
    socket_.RemoveIfOurs();
    throw Fault{FaultNumber::AccessDenied, FaultLocation::Multiplex};
  }
  UniqueFd ready;
  pid_t child = -1;
  try {
    child = ForkWithReadyPipe(ready);
  } catch (...) {
    socket_.RemoveIfOurs();
    throw;
  }
  if (child == 0) {
    BecomeResidentCopy(std::move(listener), std::move(ready));
    return true;  // at the first wake
  }

  listener.Reset();
  if (const std::optional<Fault> fault = AwaitReady(ready.Get())) {
    kill(child, SIGKILL);  // when it said nothing in time; else it is ending anyway
    waitpid(child, nullptr, 0);
    socket_.RemoveIfOurs();
    throw *fault;
  }
  return false;
}

void ResidentDaemon::BecomeResidentCopy(UniqueFd listener, UniqueFd ready) {
  const uid_t user = geteuid();
  const CopyUser copy = CopyUserOf(user, getegid());
  try {
    console_.LetGoOfTerminal();
    lock_.ForgetInChild();  // the parent holds it until it exits
    DetachFromStarter(
        {listener.Get(), ready.Get(), runtimeDir_.Get(), copyDir_.Get(), swap_.Directory()});
    machine_.ports->AfterFork();  // the child's own: the parent's went with the detaching
    // What a copy of root's can no longer open once it has let go of root.
    lockFile_ = InstallLock::OpenFile(runtimeDir_.Get());
    if (swap_.Directory() >= 0) swap_.Create(image_, copy);
    UniqueFd signals = EndingSignals();
    UniqueFd directories = socket_.Watch(runtimeDir_.Get());
    session_ = std::make_unique<RequesterSession>();
    DropPrivileges(copy);
    // After the change of user: requesters see the copy's user as the one
    // that listens, before and after any binding again.
    Listen(listener.Get());
    wakes_ = std::make_unique<WakeSource>(std::move(listener), std::move(signals),
                                          std::move(directories), user);
    if (identity_) wakes_->ArmRequests(*identity_);
    wakes_->Timer().Arm(ticks_);
  } catch (const Fault& fault) {
    swap_.Remove();
    ReportReady(ready.Get(), fault);
    _exit(1);
  } catch (...) {
    swap_.Remove();
    ReportReady(ready.Get(), Fault{FaultNumber::GeneralFailure, FaultLocation::Multiplex});
    _exit(1);
  }
  resident_ = true;
  ReportReady(ready.Get(), std::nullopt);
  ready.Reset();
  SleepUntilWake();
}

void ResidentDaemon::SleepUntilWake() {
  if (!resident_) throw Fault{FaultNumber::NotOffered, FaultLocation::Multiplex};
  session_->HandBack(registers_);
  swap_.Rewrite(image_);
  Request request;
  for (;;) {
    if (socketLost_) KeepReachable();
    switch (wakes_->Wait(request)) {
      case WakeSource::Wake::Timer:
        wake_ = WakeKind::Timer;
        return;
      case WakeSource::Wake::Request:
        registers_ = request.registers;
        session_->Begin(std::move(request.connection));
        wake_ = WakeKind::Request;
        return;
      case WakeSource::Wake::DirectoryChanged:
        socketLost_ = !socket_.StillOurs();
        break;
      case WakeSource::Wake::DirectoryGone:
        // Unreachable by its path: a new SAMPLE would install a second copy.
        EndResident();
        std::exit(0);
      case WakeSource::Wake::Stop:
        EndResident();
        std::exit(0);
    }
  }
}

void ResidentDaemon::KeepReachable() {
  // Under the lock, as an install binds: an install under way now is
  // waited for at a later wake, not here.
  InstallLock lock;
  try {
    if (!lock.AcquireThrough(lockFile_.Get(), std::chrono::milliseconds(0))) return;
    UniqueFd listener = socket_.Bind(copyDir_.Get());
    Listen(listener.Get());
    wakes_->ReplaceListener(std::move(listener));
    socketLost_ = false;
    lock.Release();
  } catch (const Fault&) {
    // Another copy took the name, or the directory is gone: nobody can
    // reach this copy any more, and two copies of one user never run.
    EndResident();
    std::exit(0);
  }
}

void ResidentDaemon::EndResident() noexcept {
  if (!resident_) return;
  resident_ = false;
  // While this copy still listens no install takes the name, so its own
  // socket file is the one removed.
  socket_.RemoveIfOurs();
  wakes_.reset();
  swap_.Remove();
  identity_.reset();
  ticks_ = 0;
  session_->HandBack(registers_);
}

}  // namespace volka::gnulinux
