// The directory through which the copies of one user meet: the install
// lock lives there, and copy/, the resident copy's own directory, which
// holds its socket. Each is reached by path once and from then on only
// through its descriptor, so nobody can swap another directory in behind
// the program's back.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

// Where the runtime directory is when XDG_RUNTIME_DIR cannot be trusted:
// `name` in `parent`.
struct RuntimeFallback {
  std::string parent;
  std::string name;
};

// /run/volka for root, where only root can make an entry (root under sudo
// has no XDG_RUNTIME_DIR of its own); /tmp/volka-<uid> for anybody else.
RuntimeFallback FallbackRuntimeDirectory(uid_t user);

// The XDG_RUNTIME_DIR a run of `user` heeds: none for root, whose copy is
// one per machine, in /run/volka, so that uid 65533 is one process's
// (a root run under sudo -E, or in a root login session, has a variable
// of its own, and would make a second copy of that uid beside the first).
std::string_view RuntimeVariableFor(uid_t user, std::string_view xdgRuntimeDir);

// volka/ in `xdgRuntimeDir` (a run passes RuntimeVariableFor's) when that is absolute, reached without a
// directory or link of another user's on the way, and names a directory of
// this user's that group and others cannot enter, as the base directory
// rules promise; else the fallback. Created 0700, whatever the umask, when
// missing. Faults at 2Fh: 5 for one that is not a directory of this user's
// closed to everybody else (a symbolic link included), as a NotedFault
// that names it; 3 when the directory it goes in is missing.
UniqueFd OpenRuntimeDirectory(std::string_view xdgRuntimeDir);
UniqueFd OpenRuntimeDirectory(std::string_view xdgRuntimeDir, const RuntimeFallback& fallback);

// copy/ in the runtime directory `runtimeDirectory`: the resident copy's
// own, so of the copy's user (CopyUserOf) and closed to everybody else.
// Made so, whatever the umask, when missing: for root the directory goes
// to the copy's user, which can then bind and remove its socket there,
// while nobody but root can reach it through the runtime directory.
// Faults at 2Fh as OpenRuntimeDirectory's.
UniqueFd OpenCopyDirectory(int runtimeDirectory);

// copy/ in `runtimeDirectory` as a requester looks for it, without making
// it: a directory of `copyUid`'s closed to everybody else, reached without
// a link. Empty when there is none, or anything else is there (what a
// SAMPLE then refuses and names, through OpenCopyDirectory).
UniqueFd FindCopyDirectory(int runtimeDirectory, uid_t copyUid);

}  // namespace volka::gnulinux
