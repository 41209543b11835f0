// The process side of going resident: the fork, the detaching of the child
// and the ready byte through which the parent learns that the child
// listens (or why it could not).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>

#include "platform/host/unique_fd.h"

namespace volka::host {

// Forks. Returns the child's pid in the parent with `ready` the reading
// end of the ready pipe, 0 in the child with `ready` its writing end.
// Faults (at 2Fh) when the system cannot fork.
pid_t ForkWithReadyPipe(UniqueFd& ready);

// In the child: a session of its own, current directory /, standard
// streams on /dev/null and every other descriptor closed but `keep`, so
// that no shell waits for it and it pins no mount. Faults when /dev/null
// cannot be opened.
void DetachFromStarter(std::initializer_list<int> keep);

// Blocks SIGTERM, SIGINT and SIGHUP and returns a signalfd that reports
// them. Faults when the signalfd cannot be made.
UniqueFd StopSignals();

// The child's word to the parent: 0 = listening, else the fault number
// that stopped it.
void ReportReady(int ready, std::uint8_t faultNumber) noexcept;

// In the parent: 0 once the child listens, else the fault number it
// reported (general failure when it died without a word).
std::uint8_t AwaitReady(int ready) noexcept;

}  // namespace volka::host
