/*
 * Maps DOS handles to descriptors the table owns: Add takes one over, Write looks it up, and Close
 * or the destructor closes it. Standard output is served without an entry, and failed writes leave
 * as faults.
 */
#include "platform/host/handles.h"

#include <unistd.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/host/errno_faults.h"
#include "platform/host/descriptors.h"
#include "platform/platform.h"

namespace volka::host {

HandleTable::~HandleTable() {
  for (const auto& [handle, fd] : files_) close(fd);
}

std::uint16_t HandleTable::Add(int fd) {
  std::uint16_t handle = FirstFileHandle;  // the lowest free one, as DOS hands out
  while (files_.contains(handle)) ++handle;
  files_.emplace(handle, fd);
  return handle;
}

void HandleTable::Write(std::uint16_t handle, std::string_view bytes) {
  int fd;
  if (handle == StdOutHandle) {
    fd = STDOUT_FILENO;
  } else if (const auto found = files_.find(handle); found != files_.end()) {
    fd = found->second;
  } else {
    throw Fault{FaultNumber::InvalidHandle, FaultLocation::WriteHandle};
  }
  // DOS takes a write of no bytes as "truncate here"; nothing asks for that.
  if (bytes.empty()) return;
  const int error = WriteAll(fd, bytes);
  // A standard output whose reader has gone (EPIPE) counts as written; on a file handle the same
  // error faults.
  if (error == 0 || (error == EPIPE && handle == StdOutHandle)) return;
  ThrowErrno(error, FaultLocation::WriteHandle, FaultNumber::WriteFault);
}

void HandleTable::Close(std::uint16_t handle) noexcept {
  const auto found = files_.find(handle);
  // An unknown handle is ignored, so a second close does nothing unless Add has reused the number
  // in between.
  if (found == files_.end()) return;
  close(found->second);
  files_.erase(found);
}

}  // namespace volka::host
