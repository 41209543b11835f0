// INT 2Fh as a foreground copy raises it: a request to the resident copy
// over the socket in the runtime directory. While the copy serves it, this
// process does the copy's screen and file work on its own console and in
// its own current directory, with its own credentials, and sends back the
// result of each file operation; the answer ends the request.
#pragma once

#include <string>

#include "platform/host/install_lock.h"
#include "platform/host/screen_and_files.h"
#include "platform/register_block.h"

namespace volka::host {

class MultiplexClient {
 public:
  // How long the copy may send nothing before it counts as gone: longer
  // than the copy gives any requester (RequesterSession::Patience), so one
  // that is busy with another gets to this one.
  static constexpr int PatienceMilliseconds = 5000;

  MultiplexClient(std::string xdgRuntimeDir, ScreenAndFiles& local, InstallLock& lock,
                  int patienceMilliseconds = PatienceMilliseconds)
      : xdgRuntimeDir_(std::move(xdgRuntimeDir)),
        local_(local),
        lock_(lock),
        patience_(patienceMilliseconds) {}

  // Sends `regs` to the resident copy, does its work, and puts its answer
  // in `regs`. The copy is what listens on the socket in the runtime
  // directory as this user, or as the copy's user of root's (CopyUserOf).
  // When nobody answers (no copy, the stale socket of a killed one, a copy
  // of another user, a stopped one that does not answer within the
  // patience, or one that closes without a word) `regs` stay as they were;
  // a copy that runs but takes nothing within the patience, or whose queue
  // of connections is full, is busy (33 at 2Fh, noted). When no
  // copy listens, the install lock stays held for the rest of this process,
  // so that a SAMPLE going resident next cannot race another one. Faults
  // (at 2Fh): 3 or 5 when the runtime directory is refused, 31 when the
  // copy began the work and then stopped or gave this run up, or when the
  // copy's text could not all be shown here, so that a cut answer never
  // looks like a whole one.
  void Request(RegisterBlock& regs);

 private:
  // True when the answer came.
  bool DoTheWork(int connection, RegisterBlock& regs);

  std::string xdgRuntimeDir_;
  ScreenAndFiles& local_;
  InstallLock& lock_;
  int patience_;
};

}  // namespace volka::host
