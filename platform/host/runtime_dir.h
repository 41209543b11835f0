// The directory through which the copies of one user meet: the resident
// copy's socket and the install lock live there.
#pragma once

#include <cstdint>
#include <string>

namespace volka::host {

// Faults of the resident service give the multiplex interrupt as their
// location.
inline constexpr std::uint32_t MultiplexLocation = 0x2F;

// $XDG_RUNTIME_DIR/volka when that variable is set and not empty, else
// /tmp/volka-<uid>.
std::string RuntimeDirectoryPath();

// Creates `path` (mode 0700) when it is missing. Refuses, with access
// denied (5), a directory that another user owns or that group or others
// may enter, and anything that is not a directory, a symbolic link
// included: another user must never see or steer the requests. A missing
// parent is path not found (3).
void PrepareRuntimeDirectory(const std::string& path);

// Both: the directory, ready for use.
std::string RuntimeDirectory();

}  // namespace volka::host
