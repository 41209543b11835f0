// The DOS file functions the program uses, on the host's file system:
// directory search, delete, rename, create and sequential writes.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/services/dos_paths.h"
#include "platform/linux/services/handles.h"
#include "platform/platform.h"

namespace volka::gnulinux {

class DosFiles {
 public:
  explicit DosFiles(std::map<char, std::string> drives) : paths_(std::move(drives)) {}

  // Relative names resolve against this directory descriptor (not owned):
  // a test's scratch directory. AT_FDCWD, the process's own current
  // directory, unless a test sets another.
  void SetCurrentDirectory(int directoryFd) { currentDirectory_ = directoryFd; }

  const DosPaths& Paths() const { return paths_; }

  // Any entry (file, directory, link) matching `name` literally (no
  // wildcards), as the entry itself: a link is not followed. Read-only =
  // the owner write bit is clear or the entry is another user's, 10h =
  // directory, 20h for every other entry (a link too). A directory is found
  // only when `attributes` asks for 10h; Linux has no hidden or system
  // entries.
  std::optional<DirEntry> FindFirst(std::string_view name, std::uint8_t attributes);
  // A directory or a read-only entry (another user's too) is not deleted
  // (5); a link is deleted itself.
  void DeleteFile(std::string_view name);
  // Never replaces an existing `to`, nor moves another user's entry (5).
  void RenameFile(std::string_view from, std::string_view to);
  // INT 21h 3Ch, as a new file only (mode 0666 less the umask): a name
  // that exists is refused with 5 and never opened, whatever it leads to.
  // A file found by its name cannot be truncated safely in a directory
  // another user may write: a link to someone else's file, put at the name
  // for the open and taken away again, looks afterwards like the file's
  // only name. The program creates one file, the report, whose old one its
  // REPORT run has moved aside first.
  std::uint16_t CreateTextFile(std::string_view name);
  void WriteHandle(std::uint16_t handle, std::string_view bytes) { handles_.Write(handle, bytes); }
  void CloseFile(std::uint16_t handle) noexcept { handles_.Close(handle); }

 private:
  HostName Resolve(std::string_view name, std::uint32_t location) const {
    return paths_.Resolve(name, currentDirectory_, location);
  }

  DosPaths paths_;
  HandleTable handles_;
  int currentDirectory_ = AT_FDCWD;
};

}  // namespace volka::gnulinux
