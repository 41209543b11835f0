#include "platform/linux/resident/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault.h"
#include "platform/linux/resident/copy_user.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/noted_fault.h"
#include "platform/linux/system/private_umask.h"
#include "platform/linux/resident/request_socket.h"
#include "platform/linux/system/trusted_path.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint32_t Location = FaultLocation::Multiplex;

// In words, why the entry `info` tells of cannot be `owner`'s private
// directory; empty when it can.
std::string WhyUnfit(const struct stat& info, uid_t owner) {
  if (S_ISLNK(info.st_mode)) return "is a symbolic link, not a directory";
  if (!S_ISDIR(info.st_mode)) return "is not a directory";
  if (info.st_uid != owner) {
    return "belongs to uid " + std::to_string(info.st_uid) + ", not to uid " +
           std::to_string(owner);
  }
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("is open to other users (mode ") + mode + ")";
  }
  return {};
}

// Empty unless the variable's directory is one another user cannot steer:
// root under `sudo -E` still has the invoking user's XDG_RUNTIME_DIR.
UniqueFd TrustedXdgDirectory(std::string_view value) {
  if (value.empty() || value.front() != '/') return {};
  try {
    UniqueFd fd = OpenTrustedDirectory(value, Location);
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !WhyUnfit(info, geteuid()).empty()) return {};
    return fd;
  } catch (const Fault&) {
    return {};
  }
}

// `name` in `parent` (whose path for the user is `path`): a directory of
// `owner`'s closed to everybody else, made so when missing. `advice` ends
// the note of a refusal.
UniqueFd OpenPrivateDirectory(int parent, const char* name, const std::string& path,
                              const CopyUser& owner, const char* advice) {
  int made = 0;
  {
    const PrivateUmask mask;
    made = mkdirat(parent, name, 0700) == 0 ? 0 : errno;
  }
  if (made != 0 && made != EEXIST) ThrowPathErrno(made, Location);
  // The entry itself, a link not followed, so that what is checked is
  // what is then opened.
  UniqueFd entry(AboveStandardStreams(openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC)));
  if (!entry) ThrowPathErrno(errno, Location);
  if (made == 0 && owner.uid != geteuid() &&
      fchownat(entry.Get(), "", owner.uid, owner.gid, AT_EMPTY_PATH) != 0) {
    ThrowErrno(errno, Location);
  }
  struct stat info {};
  if (fstat(entry.Get(), &info) != 0) ThrowErrno(errno, Location);
  if (const std::string why = WhyUnfit(info, owner.uid); !why.empty()) {
    throw NotedFault{{FaultNumber::AccessDenied, Location}, path + " " + why + "; " + advice};
  }
  // One made under a mask that took the owner's own bits is given them.
  if ((info.st_mode & 0700) != 0700) {
    char through[128];
    const std::string_view self = PathThrough(entry.Get(), "", through);
    if (chmod(std::string(self).c_str(), 0700) != 0) ThrowErrno(errno, Location);
  }
  UniqueFd directory(
      AboveStandardStreams(openat(entry.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!directory) ThrowErrno(errno, Location);
  return directory;
}

// The path a directory descriptor was opened by, for a note.
std::string PathOf(int directory) {
  char link[128];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
  const ssize_t length = readlink(link, path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("?");
}

}  // namespace

RuntimeFallback FallbackRuntimeDirectory(uid_t user) {
  if (user == 0) return {"/run", "volka"};
  return {"/tmp", "volka-" + std::to_string(user)};
}

std::string_view RuntimeVariableFor(uid_t user, std::string_view xdgRuntimeDir) {
  return user == 0 ? std::string_view() : xdgRuntimeDir;
}

UniqueFd OpenRuntimeDirectory(std::string_view xdgRuntimeDir) {
  return OpenRuntimeDirectory(xdgRuntimeDir, FallbackRuntimeDirectory(geteuid()));
}

UniqueFd OpenRuntimeDirectory(std::string_view xdgRuntimeDir, const RuntimeFallback& fallback) {
  UniqueFd parent = TrustedXdgDirectory(xdgRuntimeDir);
  std::string parentPath(xdgRuntimeDir);
  std::string name = "volka";
  if (!parent) {
    parent.Reset(
        AboveStandardStreams(open(fallback.parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
    if (!parent) ThrowPathErrno(errno, Location);
    parentPath = fallback.parent;
    name = fallback.name;
  }
  return OpenPrivateDirectory(
      parent.Get(), name.c_str(), parentPath + "/" + name, CopyUser{geteuid(), getegid()},
      "the resident copy needs it removed, or XDG_RUNTIME_DIR set to a directory only you may "
      "enter");
}

UniqueFd OpenCopyDirectory(int runtimeDirectory) {
  return OpenPrivateDirectory(runtimeDirectory, CopyDirectoryName,
                              PathOf(runtimeDirectory) + "/" + CopyDirectoryName,
                              CopyUserOf(geteuid(), getegid()),
                              "the resident copy needs it removed");
}

UniqueFd FindCopyDirectory(int runtimeDirectory, uid_t copyUid) {
  UniqueFd entry(AboveStandardStreams(
      openat(runtimeDirectory, CopyDirectoryName, O_PATH | O_NOFOLLOW | O_CLOEXEC)));
  struct stat info {};
  if (!entry || fstat(entry.Get(), &info) != 0 || !WhyUnfit(info, copyUid).empty()) return {};
  return entry;
}

}  // namespace volka::gnulinux
