/*
 * Finds or makes the directory and returns an open descriptor for it. Each check is made with
 * fstat on a descriptor already open, and the directory is made and opened relative to its
 * parent's descriptor, so a renamed path cannot change what was checked. An unsuitable XDG value
 * only moves the parent to /tmp; an unsuitable directory under either parent is a fault.
 */
#include "platform/host/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault.h"
#include "platform/host/descriptors.h"
#include "platform/host/errno_faults.h"

namespace volka::host {
namespace {

constexpr std::uint32_t Location = FaultLocation::Multiplex;

bool OwnAndPrivate(const struct stat& info) {
  // Any bit for group or others refuses it: 0700 & 077 is 0, but 0710 & 077 leaves 010.
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Empty unless the variable's directory is one another user cannot steer:
// root under `sudo -E` still has the invoking user's XDG_RUNTIME_DIR.
UniqueFd TrustedXdgDirectory(std::string_view value) {
  if (value.empty() || value.front() != '/') return {};
  const std::string path(value);
  UniqueFd fd(AboveStandardStreams(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
  struct stat info {};
  if (!fd || fstat(fd.Get(), &info) != 0 || !OwnAndPrivate(info)) return {};
  return fd;
}

}  // namespace

UniqueFd OpenRuntimeDirectory(std::string_view xdgRuntimeDir) {
  UniqueFd parent = TrustedXdgDirectory(xdgRuntimeDir);
  std::string name = "volka";
  if (!parent) {
    parent.Reset(AboveStandardStreams(open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC)));
    if (!parent) ThrowPathErrno(errno, Location);
    // /tmp is shared by all users, so the name carries the uid.
    name = "volka-" + std::to_string(geteuid());
  }

  const bool made = mkdirat(parent.Get(), name.c_str(), 0700) == 0;
  // EEXIST is the usual case after the first run; the checks below decide whether that entry will
  // do.
  if (!made && errno != EEXIST) ThrowPathErrno(errno, Location);
  UniqueFd directory(AboveStandardStreams(
      openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
  if (!directory) {
    if (errno == ELOOP || errno == ENOTDIR) throw Fault{FaultNumber::AccessDenied, Location};
    ThrowPathErrno(errno, Location);
  }
  struct stat info {};
  if (fstat(directory.Get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    throw Fault{FaultNumber::AccessDenied, Location};
  }
  // The umask may have taken the owner's own bits from a directory just made.
  if (made) fchmod(directory.Get(), 0700);
  else if (!OwnAndPrivate(info)) throw Fault{FaultNumber::AccessDenied, Location};
  return directory;
}

}  // namespace volka::host
