// The resident service on this host. Going resident forks: the child is
// the resident copy, detached, listening on the socket in the runtime
// directory, and the parent ends with 0 once the child listens. The child
// sleeps in one kernel wait (timer, socket, stop signals) and serves
// requests on the requester's console and in its current directory.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/console.h"
#include "platform/host/dos_files.h"
#include "platform/host/install_lock.h"
#include "platform/host/machine.h"
#include "platform/host/request_socket.h"
#include "platform/host/swap_area.h"
#include "platform/host/wake_source.h"
#include "platform/platform.h"

namespace volka::host {

class ResidentHost {
 public:
  // The console it retargets to a requester's, the files whose current
  // directory it switches, the machine whose port access it must hold
  // before it detaches and whose EMS may take the image, and the install
  // lock a presence check may already hold.
  ResidentHost(Console& console, DosFiles& files, const Machine& machine, InstallLock& lock)
      : console_(console), files_(files), machine_(machine), lock_(lock) {}

  void AdjustMemory(std::int32_t) {}  // a Linux process has no memory block to size
  void SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX);
  void SetTimerWake(std::uint32_t ticks);
  void DisarmTimerWake();
  // Faults in the foreground, with nothing left behind, when port access is
  // denied (5) or missing (1), the runtime directory is refused, or the
  // swap file cannot be made; otherwise the parent ends here with 0.
  void GoResident(std::string_view swapPath, std::span<const std::byte> image);
  void SleepUntilWake();
  WakeKind WakeReason() const { return wake_; }
  bool CanRemoveNow() const { return resident_ && wake_ == WakeKind::Timer; }
  void EndResident() noexcept;
  RegisterBlock& RequestRegisters() { return registers_; }

  // Called by Terminate before the process exits: a resident copy ends
  // itself here (answer handed back, swap file and socket removed).
  void BeforeExit() noexcept { EndResident(); }

 private:
  void ChooseSwapArea(std::string_view swapPath, std::span<const std::byte> image);
  void BecomeResidentCopy(UniqueFd listener, UniqueFd ready);
  void HandBackAnswer() noexcept;
  void RemoveSocketIfOurs() noexcept;

  Console& console_;
  DosFiles& files_;
  const Machine& machine_;
  InstallLock& lock_;

  bool armed_ = false;
  std::uint16_t signatureAX_ = 0;
  std::uint16_t signatureDX_ = 0;
  std::uint32_t ticks_ = 0;

  std::span<const std::byte> image_;
  SwapArea swap_;
  std::string runtimeDir_;
  std::string socketPath_;
  struct stat socketFile_ {};  // as bound; st_ino 0 while there is none

  bool resident_ = false;  // this process is the resident copy
  std::unique_ptr<WakeSource> wakes_;
  WakeKind wake_ = WakeKind::Timer;
  RegisterBlock registers_;
  Request request_;       // the current request; its connection is open until answered
  UniqueFd lastConsole_;  // the terminal of the last request, for a later beep
};

}  // namespace volka::host
