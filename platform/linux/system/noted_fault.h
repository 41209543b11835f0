// A fault of the host that a user can only act on when told in Linux
// words what stands in the way (a directory named by its path, a copy that
// runs but is kept busy). The program sees the fault as any other; the
// host platform shows the note on the console first, as "volka: " and the
// note on a line of its own.
#pragma once

#include <string>

#include "platform/fault.h"

namespace volka::gnulinux {

struct NotedFault : Fault {
  std::string note;  // UTF-8, one line without its end
};

}  // namespace volka::gnulinux
