// The resident service on this host: the install lifecycle. Going
// resident forks: the child is the resident copy, detached, listening on
// the socket in the runtime directory, and the parent ends with 0 once the
// child listens. The child sleeps in one kernel wait (timer, socket,
// runtime directory, ending signals); at a request wake its screen and
// file work goes to the requester (RequesterSession).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/services/console.h"
#include "platform/linux/services/dos_files.h"
#include "platform/linux/resident/install_lock.h"
#include "platform/linux/machine/machine.h"
#include "platform/linux/resident/requester_session.h"
#include "platform/linux/resident/socket_file.h"
#include "platform/linux/resident/swap_area.h"
#include "platform/linux/resident/wake_source.h"
#include "platform/platform.h"

namespace volka::gnulinux {

class ResidentDaemon {
 public:
  // The console the child lets go of, the files that resolve the swap
  // path, the machine whose port access it must hold before it detaches
  // and whose EMS may take the image, the install lock a presence check may
  // already hold, and XDG_RUNTIME_DIR as the process found it.
  ResidentDaemon(Console& console, const DosFiles& files, const Machine& machine, InstallLock& lock,
               std::string xdgRuntimeDir)
      : console_(console),
        files_(files),
        machine_(machine),
        lock_(lock),
        xdgRuntimeDir_(std::move(xdgRuntimeDir)) {}

  void AdjustMemory(std::int32_t) {}  // a Linux process has no memory block to size
  void SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX);
  void SetTimerWake(std::uint32_t ticks);
  void DisarmTimerWake();
  // True in the resident copy, at its first wake. In the parent false,
  // once the copy listens: the parent then ends with 0. Faults in the
  // foreground, with nothing left behind, when port access is denied (5)
  // or missing (1), the runtime directory is refused, the install lock is
  // held past its patience or a silent copy holds the socket (33), or the
  // swap file cannot be made.
  bool GoResident(std::string_view swapPath, std::span<const std::byte> image);
  void SleepUntilWake();
  WakeKind WakeReason() const { return wake_; }
  // Ends the copy; a requester of the current wake gets its answer last,
  // once the socket is gone, so that its next request finds no copy.
  void EndResident() noexcept;
  RegisterBlock& RequestRegisters() { return registers_; }

  bool IsResidentCopy() const { return resident_; }
  // Where the copy's screen and file work goes; only in the copy.
  RequesterSession& Session() { return *session_; }

  // Called by Terminate before the process exits: a resident copy ends
  // itself here (answer handed back, swap file and socket removed).
  void BeforeExit() noexcept { EndResident(); }

 private:
  void BecomeResidentCopy(UniqueFd listener, UniqueFd ready);
  // After a change in the runtime directory: binds the socket again when
  // its file was taken away; ends the copy when another copy listens there
  // or the directory is gone.
  void KeepReachable();

  Console& console_;
  const DosFiles& files_;
  const Machine& machine_;
  InstallLock& lock_;
  const std::string xdgRuntimeDir_;

  std::optional<RequestIdentity> identity_;  // handed to the wait when it is made
  std::uint32_t ticks_ = 0;

  std::span<const std::byte> image_;
  UniqueFd runtimeDir_;
  UniqueFd copyDir_;   // copy/ in it, where the socket is
  UniqueFd lockFile_;  // the copy's, for binding again

  SocketFile socket_;
  SwapArea swap_;
  bool socketLost_ = false;  // to bind again at the next wake

  bool resident_ = false;  // this process is the resident copy
  std::unique_ptr<WakeSource> wakes_;
  WakeKind wake_ = WakeKind::Timer;
  RegisterBlock registers_;
  // Made when the copy starts: its message buffer is 16 KiB, which a
  // foreground run would otherwise carry on its stack.
  std::unique_ptr<RequesterSession> session_;
};

}  // namespace volka::gnulinux
