// Where the resident image is kept while the copy sleeps: expanded memory
// (the copy's own memory, nothing to write) or a swap file. The file is
// made by the copy itself, never through a link and never in place of an
// entry that is not a stale swap file of this user's (one no live copy
// holds locked, as every copy holds its own), and kept open: it is
// rewritten through its descriptor at every sleep, made anew only when
// its name no longer leads to it, and removed only while it still does.
// A copy of root's, which gives up root once it has the file, keeps the
// name only where its own user may remove it again.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/linux/resident/copy_user.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

class SwapArea {
 public:
  // In the foreground, before the copy is made: the directory of the file
  // at `hostPath`, opened now so that a missing one is an error line (3 at
  // 3Ch) and the copy, which stands in /, finds it. It is reached without
  // a directory or link of another user's on the way (5 at 3Ch).
  void Locate(const std::string& hostPath);
  // The located directory, for a copy to keep across its detaching.
  int Directory() const { return directory_.Get(); }

  // In the copy: the file, with `image` in it, for the copy that will run
  // as `copy`. When its name is taken by something else (another user's
  // file, a link, a FIFO, a directory) the file is made without a name in
  // the same directory, and named at a later sleep when the name comes
  // free. A stale swap file is this user's or `copy`'s. When `copy` is
  // another user (root's copy), the file becomes `copy`'s where `copy`
  // may make and remove entries of the directory (a sticky /tmp open to
  // all), and loses its name at once anywhere else, so that nothing stays
  // behind that the copy cannot remove. Faults: at 3Ch 5 when no file can
  // be made there at all (3 when the directory went); at 40h the write's
  // fault, with what was made removed. The area is then unused.
  void Create(std::span<const std::byte> image, const CopyUser& copy);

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
  bool nameable_ = true;  // the copy may give the file its name
};

}  // namespace volka::gnulinux
