/*
 * Keeps the table from DOS handles to the Linux descriptors it owns. Add enters a descriptor,
 * Close releases it, and the destructor closes those still open.
 */
#include "platform/linux/services/handles.h"

#include <unistd.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/descriptors.h"
#include "platform/platform.h"

namespace volka::gnulinux {

HandleTable::~HandleTable() {
  for (const auto& [handle, fd] : files_) close(fd);
}

std::uint16_t HandleTable::Add(int fd) {
  std::uint16_t handle = FirstFileHandle;  // the lowest free one, as DOS hands out
  while (files_.contains(handle)) ++handle;
  // With 5 and 6 open, closing 5 makes the next file 5 again, not 7.
  files_.emplace(handle, fd);
  return handle;
}

int HandleTable::FileDescriptor(std::uint16_t handle) const {
  const auto found = files_.find(handle);
  if (found == files_.end()) throw Fault{FaultNumber::InvalidHandle, FaultLocation::WriteHandle};
  return found->second;
}

void HandleTable::WriteFailed(std::uint16_t handle, int error) {
  // Returning lets Write end normally; EPIPE on a file's handle still becomes a fault.
  if (error == EPIPE && handle == StdOutHandle) return;
  ThrowErrno(error, FaultLocation::WriteHandle, FaultNumber::WriteFault);
}

// An unknown handle is passed over, where a write to it would throw.
void HandleTable::Close(std::uint16_t handle) noexcept {
  const auto found = files_.find(handle);
  if (found == files_.end()) return;
  close(found->second);
  files_.erase(found);
}

}  // namespace volka::gnulinux
