// The process side of going resident: the fork, the detaching of the child,
// the signals that end it, the privileges it lets go of, and the ready
// word through which the parent learns that the child listens (or why it
// could not).
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <optional>

#include "platform/fault.h"
#include "platform/linux/resident/copy_user.h"
#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

// Forks. Returns the child's pid in the parent with `ready` the reading
// end of the ready pipe, 0 in the child with `ready` its writing end.
// Faults (at 2Fh) when the system cannot fork.
pid_t ForkWithReadyPipe(UniqueFd& ready);

// In the child: a session of its own, current directory /, standard
// streams on /dev/null and every other descriptor closed but `keep`, so
// that no shell waits for it and it pins no mount. Faults when /dev/null
// cannot be opened.
void DetachFromStarter(std::initializer_list<int> keep);

// Blocks every signal whose default is to end the process (all but the
// ones that stop it, continue it or are ignored; SIGPIPE, which the
// program ignores, too) and returns a signalfd that reports them, so that
// each ends the copy cleanly. Faults when the signalfd cannot be made.
UniqueFd EndingSignals();

// Lets go, for good, of every privilege: the copy has its port access, its
// socket and its swap file by now. No capability is left, none can come
// back through an executable, and a process of root's becomes `to` (no
// supplementary groups); it then checks that it is `to` in all three ids
// and cannot become root again. Faults (5 at 2Fh) when any of that fails,
// so that a copy which could not let go never serves.
void DropPrivileges(const CopyUser& to);

// The child's word to the parent: none = listening, else the fault that
// stopped it.
void ReportReady(int ready, const std::optional<Fault>& fault) noexcept;

// How long the parent waits for the child's word: it has a few files to
// open and nothing to wait for.
inline constexpr int ReadyMilliseconds = 10000;

// In the parent: none once the child listens, else the fault it reported
// (general failure at 2Fh when it died, or said nothing in time).
std::optional<Fault> AwaitReady(int ready) noexcept;

}  // namespace volka::gnulinux
