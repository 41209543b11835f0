// DOS names (CP437) to host names for the *at() system calls.
//
// A relative name resolves against the current directory, case as given.
// An absolute name X:\A\B (or X:A, from the drive's root; or \A, on the
// default drive C:) resolves under the directory mapped to X, each
// component matched without regard to case. Of the entries that match, one
// of this user's or root's comes before another user's (a shared /tmp
// holds other users' names too), then the exact spelling, then the first
// in byte order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace volka::gnulinux {

struct HostName {
  int directory;     // a directory descriptor, or AT_FDCWD
  std::string path;  // UTF-8, relative to `directory` unless it starts with '/'
};

class DosPaths {
 public:
  static constexpr char DefaultDrive = 'C';

  explicit DosPaths(std::map<char, std::string> drives) : drives_(std::move(drives)) {}

  // Faults 15 for a drive no directory is mapped to and 3 for ".." above a
  // drive's root, both at `location`.
  HostName Resolve(std::string_view dosName, int currentDirectory, std::uint32_t location) const;

 private:
  // The host directory of a drive letter (either case).
  std::optional<std::string> DriveDirectory(char letter) const;

  std::map<char, std::string> drives_;
};

}  // namespace volka::gnulinux
