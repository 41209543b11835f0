/*
 * Folds Linux errno values into the smaller set of DOS-style fault numbers, so several causes
 * share one number and the caller's fallback covers the rest.
 */
#include "platform/host/errno_faults.h"

#include <cerrno>

#include "platform/fault.h"

namespace volka::host {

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
    // An errno without a case takes the caller's number: EPIPE with 29 passed as `otherwise` gives
    // 29.
    default: return otherwise;
  }
}

}  // namespace volka::host
