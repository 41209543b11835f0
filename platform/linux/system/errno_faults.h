// Linux errors as DOS extended error numbers, in one table.
//
// The faults the host raises (number: cause; location):
//    1 not offered: no port I/O on this system (location: the port)
//    2 file not found (location: the INT 21h function, 41h/56h/3Ch/4Eh)
//    3 path not found: a directory of the path is missing or is no directory
//    4 too many open files (EMFILE, ENFILE)
//    5 access denied: no permission, a read-only file (owner write bit clear,
//      for root too) created anew or deleted, a directory deleted or written
//      to as a file, a rename onto an existing name, a file to create whose
//      name holds a link, a FIFO, a device or another user's file; port
//      access denied (location: the port)
//    6 invalid handle: a write to a handle that is not open (location 40h)
//    8 out of memory (ENOMEM)
//   10 bad environment: the environment block would not fit in 64 KiB
//      (location: its size)
//   13 invalid data: a bad machine profile (location: the line number)
//   15 invalid drive: a DOS path names a letter no directory is mapped to
//   19 write protected (EROFS)
//   29 write fault: a failed write (EIO and anything not listed; location 40h)
//   31 general failure: any other failure of a name operation
//   33 lock violation: the install lock, or the socket of a copy that does
//      not answer, held past the time allowed (location 2Fh)
//   39 disk full (ENOSPC, EDQUOT)
//   87 invalid parameter: the arguments make a command tail above 127 bytes
//      (location: its length)
// The resident service's own faults (runtime directory, lock, socket,
// fork, a copy that died before it listened or stopped answering midway:
// 3, 5, 8, 31 or 33) are located at 2Fh, the multiplex interrupt; the swap
// file's at 3Ch (create) and 40h.
// A write to standard output that finds its pipe closed is no fault.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fault.h"

namespace volka::gnulinux {

// The DOS error for `error`; `otherwise` when the table has none (general
// failure for operations on names, write fault for writes).
std::uint8_t FaultNumberForErrno(int error, std::uint8_t otherwise = FaultNumber::GeneralFailure);

// The same, but ENOENT says "file not found" only when the directory that
// should hold `path` (relative to `directory`, or AT_FDCWD) exists, as DOS
// tells them apart; otherwise the path was not found.
std::uint8_t FaultNumberForErrnoAt(int error, int directory, std::string_view path,
                                   std::uint8_t otherwise = FaultNumber::GeneralFailure);

[[noreturn]] void ThrowErrno(int error, std::uint32_t location,
                             std::uint8_t otherwise = FaultNumber::GeneralFailure);

// For an operation on an entry of a directory that must exist: a missing
// entry on the way means the path was not found (3).
[[noreturn]] void ThrowPathErrno(int error, std::uint32_t location);

}  // namespace volka::gnulinux
