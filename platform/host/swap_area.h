// Where the resident image is kept while the copy sleeps: expanded memory
// (the copy's own memory, nothing to write) or a swap file, created 0600
// and never through a symbolic link, written anew at every sleep.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace volka::host {

class SwapArea {
 public:
  // Creates the file at `hostPath` with `image` in it. A failure deletes
  // what was written and faults, at 3Ch: 3 when its directory is missing,
  // 5 for anything but a plain file in its place (a link, a directory, a
  // pipe, a device); at 40h the write's fault. The area is then unused.
  void CreateFile(const std::string& hostPath, std::span<const std::byte> image);

  // At every sleep: the image into the file, created again when something
  // deleted it. A failure is not reported: the copy keeps the image in
  // memory, so nothing is lost, and the next sleep tries again.
  void Rewrite(std::span<const std::byte> image) const noexcept;

  // Deletes the file, if there is one.
  void Remove() noexcept;

  bool InFile() const { return !path_.empty(); }

 private:
  std::string path_;  // empty: expanded memory, or nothing
};

}  // namespace volka::host
