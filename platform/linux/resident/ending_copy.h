// A resident copy that took a request and gave it back untouched, or hung
// up without a word: one that is ending (an UNLOAD it answered a moment
// ago) and still holds its socket until its next timer wake. A run that
// would install in its place waits for it to be gone.
#pragma once

#include <chrono>
#include <optional>

#include "platform/linux/system/descriptors.h"

namespace volka::gnulinux {

class EndingCopy {
 public:
  // The copy that listens on the socket `name` of `directory` now.
  EndingCopy(int directory, const char* name)
      : directory_(directory), name_(name), socket_(IdOfEntry(directory, name)) {}

  // Waits until the copy is gone (its socket file removed or replaced, or
  // nobody listening on it any more), at most until `deadline`; false when
  // it is still there then. Faults (at 2Fh) as a connection does.
  bool AwaitGone(std::chrono::steady_clock::time_point deadline) const;

 private:
  bool Gone() const;

  int directory_;
  const char* name_;
  std::optional<FileId> socket_;
};

}  // namespace volka::gnulinux
