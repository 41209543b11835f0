// INT 2Fh as a foreground copy raises it: a request to the resident copy
// over the socket in the runtime directory, with the requester's console
// and current directory passed along, so the resident copy's text appears
// here and its report lands where the user stands.
#pragma once

#include "platform/host/console.h"
#include "platform/host/dos_files.h"
#include "platform/host/install_lock.h"
#include "platform/register_block.h"

namespace volka::host {

class MultiplexClient {
 public:
  MultiplexClient(Console& console, const DosFiles& files, InstallLock& lock)
      : console_(console), files_(files), lock_(lock) {}

  // Sends `regs` to the resident copy and waits, without a time-out, for
  // its answer, which replaces `regs`. When nobody answers (no copy, the
  // stale socket of a killed one, a copy of another user, a connection
  // closed without an answer) `regs` stay as they were. When no copy
  // listens, the install lock stays held for the rest of this process, so
  // that a SAMPLE going resident next cannot race another one. Faults (at
  // 2Fh) when the runtime directory is refused.
  void Request(RegisterBlock& regs);

 private:
  Console& console_;
  const DosFiles& files_;
  InstallLock& lock_;
};

}  // namespace volka::host
