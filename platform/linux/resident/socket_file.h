// The resident copy's socket file in its own directory (copy/ in the
// runtime directory), known by the file it was bound as: a copy answers
// for and removes its own socket only, and sees when its name no longer
// leads to it.
#pragma once

#include <optional>

#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

class SocketFile {
 public:
  // A new socket bound in `directory` (kept open by the caller while this
  // lives), non-blocking, not listening yet. A socket file nobody listens
  // on is stale and replaced. Faults at 2Fh: 33 when a copy listens there
  // (one that did not answer), else the bind's fault.
  UniqueFd Bind(int directory);

  // The name still leads to the file this bound.
  bool StillOurs() const;
  // Removes the socket file while its name still leads to it; a later copy
  // bound at the same name keeps its own.
  void RemoveIfOurs() noexcept;

  // An inotify descriptor that becomes readable when entries of the
  // directory come or go, or the directory itself or the runtime directory
  // `runtimeDirectory` that holds it goes. Made while the copy may still
  // read both; it goes on telling after that. Faults at 2Fh.
  UniqueFd Watch(int runtimeDirectory) const;

 private:
  int directory_ = -1;
  std::optional<FileId> bound_;
};

}  // namespace volka::gnulinux
