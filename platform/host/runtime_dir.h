// The directory through which the copies of one user meet: the resident
// copy's socket and the install lock live there. It is reached by path
// once and from then on only through its descriptor, so nobody can swap
// another directory in behind the program's back.
#pragma once

#include <string_view>

#include "platform/host/unique_fd.h"

namespace volka::host {

// volka/ in `xdgRuntimeDir` when that is absolute and names a directory of
// this user's that group and others cannot enter, as the base directory
// rules promise; else /tmp/volka-<uid>. Created 0700 when missing. Faults
// at 2Fh: 5 for one that is not a directory of this user's closed to
// everybody else (a symbolic link included), 3 when /tmp is missing.
UniqueFd OpenRuntimeDirectory(std::string_view xdgRuntimeDir);

}  // namespace volka::host
