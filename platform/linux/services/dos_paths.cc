#include "platform/linux/services/dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/fault.h"
#include "platform/linux/services/cp437.h"

namespace volka::gnulinux {
namespace {

// How far an entry of a shared directory can be trusted to be the one a
// name means: this user's or root's before anybody else's, so that
// another user cannot make a name of theirs win over one of ours by its
// spelling (root's C:\WORK is not another user's /tmp/WORK).
int Rank(const std::string& path) {
  struct stat info {};
  if (fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return 2;
  return info.st_uid == geteuid() || info.st_uid == 0 ? 0 : 1;
}

// The entry of `directory` that `component` names, of those equal to it
// without regard to case: one of this user's or root's before another
// user's, then its exact spelling, then the first in byte order; else the
// spelling as given (for a name about to be created, or missing).
std::string MatchComponent(const std::string& directory, std::string_view component) {
  const std::string exact = Cp437ToUtf8(component);
  struct Match {
    int rank;
    bool inexact;
    std::string name;
    bool operator<(const Match& other) const {
      return std::tie(rank, inexact, name) < std::tie(other.rank, other.inexact, other.name);
    }
  };
  std::vector<Match> matches;
  if (const int rank = Rank(directory + "/" + exact); rank < 2) {
    matches.push_back({rank, false, exact});
  }
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != exact &&
          Cp437EqualNoCase(Utf8ToCp437(name), component)) {
        matches.push_back({Rank(directory + "/" + name), true, name});
      }
    }
    closedir(listing);
  }
  if (matches.empty()) return exact;
  return std::min_element(matches.begin(), matches.end())->name;
}

}  // namespace

std::optional<std::string> DosPaths::DriveDirectory(char letter) const {
  const auto found = drives_.find(AsciiUpper(letter));
  if (found == drives_.end()) return std::nullopt;
  return found->second;
}

HostName DosPaths::Resolve(std::string_view dosName, int currentDirectory,
                           std::uint32_t location) const {
  std::string_view rest = dosName;
  std::optional<char> drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest[0];
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '\\') {
    drive = DefaultDrive;
  }

  if (!drive) {
    std::string path = Cp437ToUtf8(rest);
    std::replace(path.begin(), path.end(), '\\', '/');
    return {currentDirectory, path};
  }

  const auto root = DriveDirectory(*drive);
  if (!root) throw Fault{FaultNumber::InvalidDrive, location};

  // "." and ".." are taken lexically, so no name leaves the mapped directory.
  std::vector<std::string_view> components;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\\'), rest.size());
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (components.empty()) throw Fault{FaultNumber::PathNotFound, location};
      components.pop_back();
      continue;
    }
    components.push_back(component);
  }

  std::string path = *root;
  for (const auto component : components) {
    std::string match = MatchComponent(path, component);
    path.append("/").append(match);
  }
  return {AT_FDCWD, path};
}

}  // namespace volka::gnulinux
