// A directory reached by a path that nobody else can steer: every
// directory on the way, and every symbolic link followed, belongs to this
// user or to root. It is the care the kernel's protected_symlinks takes
// for links in shared directories, taken on every step and whatever the
// system's setting, so that a link or directory another user planted on
// the way (a /tmp/work -> /etc) leads nowhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

// An O_PATH descriptor of the directory at `path` (absolute, or relative
// to the current directory), each step taken without following a link
// that is not this user's or root's. Faults at `location`: 5 for a
// directory or link of another user's on the way, 3 for a missing entry,
// one that is not a directory, or more than 40 links; else the fault of
// the failed call.
UniqueFd OpenTrustedDirectory(std::string_view path, std::uint32_t location);

}  // namespace volka::gnulinux
