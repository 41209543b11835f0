/*
 * Words the fault for a copy kept busy, and reads from /proc whether a connection's peer can run
 * at all; a requester left without an answer checks the second before it throws the first.
 */
#include "platform/linux/resident/busy_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/linux/resident/request_socket.h"
#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

NotedFault BusyCopy(std::optional<pid_t> pid) {
  std::string who = "the resident copy";
  if (pid) who += " (pid " + std::to_string(*pid) + ")";
  return {{FaultNumber::LockViolation, FaultLocation::Multiplex},
          who + " takes no request now: other connections of this user keep it busy"};
}

bool PeerRuns(int connection) {
  const std::optional<pid_t> pid = PeerPid(connection);
  if (!pid || *pid <= 0) return false;
  const std::string path = "/proc/" + std::to_string(*pid) + "/stat";
  const UniqueFd stat(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The state stands near the start of the line, so a longer line may be cut here.
  char text[512];
  const ssize_t got = stat ? read(stat.Get(), text, sizeof text) : -1;
  if (got <= 0) return false;
  // "pid (name) S ...": the state follows the last ')', as a name may hold one.
  const std::string_view line(text, static_cast<std::size_t>(got));
  const std::size_t close = line.rfind(')');
  // In "12 (a) b) S 1" the last ')' is at 8 and the state at 10.
  if (close == std::string_view::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  // Stopped, traced, zombie or dead; a sleeping process counts as running.
  return state != 'T' && state != 't' && state != 'Z' && state != 'X';
}

}  // namespace volka::gnulinux
