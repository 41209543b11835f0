// The directory that holds a path's last entry.
#pragma once

#include <string>
#include <string_view>

namespace volka::gnulinux {

// The path less its last entry and the slashes before it: "/" for an entry
// of the root, empty for a name alone (the current directory holds it).
std::string ParentOf(std::string_view path);

}  // namespace volka::gnulinux
