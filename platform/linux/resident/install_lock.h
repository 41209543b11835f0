// The install lock: held from a presence check that nobody answered until
// the new resident copy listens, so that two SAMPLE runs started at the
// same moment install one copy, and the second finds it.
#pragma once

#include <chrono>

#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

class InstallLock {
 public:
  // How long a foreground run waits for another to let go: an install
  // holds the lock for milliseconds.
  static constexpr std::chrono::milliseconds Patience{5000};

  // The lock file `lock` of the runtime directory `directory`, opened (and
  // made, owner-only whatever the umask, when missing) but not taken.
  // Faults (at 2Fh) when it cannot be opened or is not a plain file.
  static UniqueFd OpenFile(int directory);

  // Takes the lock file of the runtime directory `directory`, waiting at
  // most `patience` for another process to let go of it; false when it
  // never did. Faults as OpenFile.
  bool Acquire(int directory, std::chrono::milliseconds patience = Patience);
  // The same through `file`, a lock file from OpenFile that the caller
  // keeps: a copy that gave up root can no longer open it by name.
  bool AcquireThrough(int file, std::chrono::milliseconds patience = Patience);
  // Lets go of the lock, which a descriptor the caller keeps of the same
  // file would otherwise go on holding.
  void Release();
  bool Held() const { return static_cast<bool>(fd_); }

  // In a forked child: drops this copy of the descriptor without touching
  // the lock, which the parent still holds until it exits.
  void ForgetInChild() { fd_.Reset(); }

 private:
  bool Take(UniqueFd fd, std::chrono::milliseconds patience);

  UniqueFd fd_;
};

}  // namespace volka::gnulinux
