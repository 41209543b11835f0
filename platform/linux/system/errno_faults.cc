/*
 * Turns errno values into DOS fault numbers through one switch and throws them as Fault exceptions
 * carrying the caller's location. Only the variant that takes a path looks at the file system
 * again, and only for ENOENT. Both throwing functions end in the same switch, except where
 * ThrowPathErrno settles ENOENT itself.
 */
#include "platform/linux/system/errno_faults.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/linux/system/parent_directory.h"

namespace volka::gnulinux {

std::uint8_t FaultNumberForErrno(int error, std::uint8_t otherwise) {
  switch (error) {
    case ENOENT: return FaultNumber::FileNotFound;  // FaultNumberForErrnoAt tells a missing directory apart
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return FaultNumber::PathNotFound;
    case EMFILE:
    case ENFILE: return FaultNumber::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EADDRINUSE:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return FaultNumber::AccessDenied;
    case EBADF: return FaultNumber::InvalidHandle;
    case ENOMEM: return FaultNumber::OutOfMemory;
    case EROFS: return FaultNumber::WriteProtected;
    case EIO: return FaultNumber::WriteFault;
    case ENOSPC:
    case EDQUOT: return FaultNumber::DiskFull;
    default: return otherwise;
  }
}

std::uint8_t FaultNumberForErrnoAt(int error, int directory, std::string_view path,
                                   std::uint8_t otherwise) {
  if (error != ENOENT) return FaultNumberForErrno(error, otherwise);
  const std::string parent = ParentOf(path);
  struct stat info {};
  // A bare name has an empty parent and skips the check. For "a/b", "a" is looked up relative to
  // `directory` with links followed, so a link to a directory counts as one.
  if (!parent.empty() &&
      (fstatat(directory, parent.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))) {
    return FaultNumber::PathNotFound;
  }
  return FaultNumber::FileNotFound;
}

void ThrowErrno(int error, std::uint32_t location, std::uint8_t otherwise) {
  throw Fault{FaultNumberForErrno(error, otherwise), location};
}

void ThrowPathErrno(int error, std::uint32_t location) {
  // Taken before the table, which would answer file not found for ENOENT.
  if (error == ENOENT) throw Fault{FaultNumber::PathNotFound, location};
  ThrowErrno(error, location);
}

}  // namespace volka::gnulinux
