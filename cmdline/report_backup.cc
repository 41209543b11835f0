/*
 * Looks up directory entries and turns a file into its single backup. Both lookups share one
 * search, so they agree on which entries exist. MakeBackup asks them before it changes anything.
 */
#include "cmdline/report_backup.h"

#include <optional>
#include <string>

#include "textutil/split_path.h"

namespace volka {

namespace {

std::optional<DirEntry> FindAnyEntry(Platform& dos, std::string_view name) {
  return dos.FindFirst(name, FileAttribute::Hidden | FileAttribute::System |
                                 FileAttribute::Directory);
}

}  // namespace

bool FileExists(Platform& dos, std::string_view name) {
  return FindAnyEntry(dos, name).has_value();
}

bool NotReadOnly(Platform& dos, std::string_view name) {
  // An entry gone since it was found cannot be replaced either.
  const std::optional<DirEntry> entry = FindAnyEntry(dos, name);
  return entry && (entry->attributes & FileAttribute::ReadOnly) == 0;
}

bool MakeBackup(Platform& dos, std::string_view name, std::string_view extension) {
  if (extension.starts_with('.')) extension.remove_prefix(1);
  std::string baseName, oldExtension;
  SplitFileName(name, baseName, oldExtension);
  const std::string backup = baseName + "." + std::string(extension);

  if (FileExists(dos, backup)) {
    if (!NotReadOnly(dos, backup)) return false;
    // DOS does not rename onto a name in use, so the old backup must go first. If the rename then
    // fails, no backup is left.
    dos.DeleteFile(backup);
  }
  dos.RenameFile(name, backup);
  return true;
}

}  // namespace volka
