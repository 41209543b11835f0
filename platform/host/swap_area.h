// Where the resident image is kept while the copy sleeps: expanded memory
// (the copy's own memory, nothing to write) or a swap file. The file is
// made by the copy itself, never through a link and never in place of an
// entry that is not a stale swap file of this user's, and kept open: it is
// rewritten through its descriptor at every sleep, made anew only when
// its name no longer leads to it, and removed only while it still does.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/host/descriptors.h"
#include "platform/host/unique_fd.h"

namespace volka::host {

class SwapArea {
 public:
  // In the foreground, before the copy is made: the directory of the file
  // at `hostPath`, opened now so that a missing one is an error line (3 at
  // 3Ch) and the copy, which stands in /, finds it.
  void Locate(const std::string& hostPath);
  // The located directory, for a copy to keep across its detaching.
  int Directory() const { return directory_.Get(); }

  // In the copy: the file, with `image` in it. When its name is taken by
  // something else (another user's file, a link, a FIFO, a directory) the
  // file is made without a name in the same directory, and named at a
  // later sleep when the name comes free. Faults: at 3Ch 5 when no file
  // can be made there at all (3 when the directory went); at 40h the
  // write's fault, with what was made removed. The area is then unused.
  void Create(std::span<const std::byte> image);

  // At every sleep: the image into the file. A failure is not reported:
  // the copy keeps the image in memory, so nothing is lost, and the next
  // sleep tries again.
  void Rewrite(std::span<const std::byte> image) noexcept;

  // Removes the file while its name still leads to it, and lets go of it.
  void Remove() noexcept;

  bool InFile() const { return static_cast<bool>(file_); }
  // Whether the name leads to the file (else it has none, for now).
  bool Named() const;

 private:
  bool MakeNamed(std::span<const std::byte> image) noexcept;

  UniqueFd directory_;
  std::string name_;
  UniqueFd file_;
  std::optional<FileId> id_;
};

}  // namespace volka::host
