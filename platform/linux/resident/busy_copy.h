// A resident copy that is there but takes no request of this run: its
// queue of connections is full, or more connections of this user wait
// ahead of this one than it gets through within the requester's patience
// (a flood of idle ones, each given its second). Unlike a copy stopped
// with SIGSTOP, which counts as absent, it is said to be busy: an absent
// copy's "not in memory" would be false.
#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/linux/system/noted_fault.h"

namespace volka::gnulinux {

// 33 at 2Fh, as for a silent copy that SAMPLE finds on the socket, with a
// note that says why; `pid` is the copy's when known.
NotedFault BusyCopy(std::optional<pid_t> pid);

// Whether the process at the other end of `connection` runs: false when it
// is stopped (SIGSTOP, a debugger) or gone.
bool PeerRuns(int connection);

}  // namespace volka::gnulinux
