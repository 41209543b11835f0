// The install lock: held from a presence check that nobody answered until
// the new resident copy listens, so that two SAMPLE runs started at the
// same moment install one copy, and the second finds it.
#pragma once

#include <chrono>

#include "platform/host/unique_fd.h"

namespace volka::host {

class InstallLock {
 public:
  // How long a foreground run waits for another to let go: an install
  // holds the lock for milliseconds.
  static constexpr std::chrono::milliseconds Patience{5000};

  // Takes the lock file `lock` of the runtime directory `directory`,
  // waiting at most `patience` for another process to let go of it; false
  // when it never did. Faults (at 2Fh) when the lock file cannot be opened
  // or is not a plain file.
  bool Acquire(int directory, std::chrono::milliseconds patience = Patience);
  void Release() { fd_.Reset(); }
  bool Held() const { return static_cast<bool>(fd_); }

  // In a forked child: drops this copy of the descriptor without touching
  // the lock, which the parent still holds until it exits.
  void ForgetInChild() { fd_.Reset(); }

 private:
  UniqueFd fd_;
};

}  // namespace volka::host
