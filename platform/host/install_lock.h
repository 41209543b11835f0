// The install lock: held from a presence check that nobody answered until
// the new resident copy listens, so that two SAMPLE runs started at the
// same moment install one copy, and the second finds it.
#pragma once

#include <string>

#include "platform/host/unique_fd.h"

namespace volka::host {

class InstallLock {
 public:
  // Waits until no other process holds the lock `lock` in `runtimeDir`.
  // Faults (at 2Fh) when the lock file cannot be opened.
  void Acquire(const std::string& runtimeDir);
  void Release() { fd_.Reset(); }
  bool Held() const { return static_cast<bool>(fd_); }

  // In a forked child: drops this copy of the descriptor without touching
  // the lock, which the parent still holds until it exits.
  void ForgetInChild() { fd_.Reset(); }

 private:
  UniqueFd fd_;
};

}  // namespace volka::host
