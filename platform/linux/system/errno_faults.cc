#include "platform/linux/system/errno_faults.h"

#include <cerrno>

namespace volka::gnulinux {

std::uint8_t FaultNumberForErrno(int error, std::uint8_t otherwise) {
  switch (error) {
    case ENOENT: return FaultNumber::FileNotFound;  // callers tell a missing directory apart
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

void ThrowErrno(int error, std::uint32_t location, std::uint8_t otherwise) {
  throw Fault{FaultNumberForErrno(error, otherwise), location};
}

void ThrowPathErrno(int error, std::uint32_t location) {
  if (error == ENOENT) throw Fault{FaultNumber::PathNotFound, location};
  ThrowErrno(error, location);
}

}  // namespace volka::gnulinux
