#include "platform/linux/services/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault.h"
#include "platform/linux/services/cp437.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/errno_faults.h"

namespace volka::gnulinux {
namespace {

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a DOS directory entry would say of a host entry: of the name itself,
// a link never followed, so what it shows says nothing of what a link
// leads to. An entry that is not this user's is read-only, whatever its
// mode: in a shared directory another user's report and backup, or a link
// planted there, are theirs (root could change them; the program does not).
std::optional<std::uint8_t> AttributesOf(const HostName& name, int& error) {
  struct stat info {};
  if (fstatat(name.directory, name.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return std::nullopt;
  }
  std::uint8_t attributes =
      S_ISDIR(info.st_mode) ? FileAttribute::Directory : FileAttribute::Archive;
  if ((info.st_mode & S_IWUSR) == 0 || info.st_uid != geteuid()) {
    attributes |= FileAttribute::ReadOnly;
  }
  return attributes;
}

Fault FaultFor(int error, const HostName& name, std::uint32_t location) {
  return Fault{FaultNumberForErrnoAt(error, name.directory, name.path), location};
}

}  // namespace

std::optional<DirEntry> DosFiles::FindFirst(std::string_view name, std::uint8_t attributes) {
  const HostName host = Resolve(name, FaultLocation::FindFirst);
  int error = 0;
  const auto found = AttributesOf(host, error);
  if (!found) {
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    throw FaultFor(error, host, FaultLocation::FindFirst);
  }
  // Ordinary, read-only and archived entries are always found; the others
  // only when the search asks for their kind.
  constexpr std::uint8_t Special =
      FileAttribute::Hidden | FileAttribute::System | FileAttribute::Directory;
  if ((*found & Special & ~attributes) != 0) return std::nullopt;
  return DirEntry{*found, Utf8ToCp437(LastComponent(host.path))};
}

void DosFiles::DeleteFile(std::string_view name) {
  const HostName host = Resolve(name, FaultLocation::DeleteFile);
  int error = 0;
  const auto attributes = AttributesOf(host, error);
  if (!attributes) throw FaultFor(error, host, FaultLocation::DeleteFile);
  if ((*attributes & (FileAttribute::Directory | FileAttribute::ReadOnly)) != 0) {
    throw Fault{FaultNumber::AccessDenied, FaultLocation::DeleteFile};
  }
  if (unlinkat(host.directory, host.path.c_str(), 0) != 0) {
    throw FaultFor(errno, host, FaultLocation::DeleteFile);
  }
}

void DosFiles::RenameFile(std::string_view from, std::string_view to) {
  const HostName source = Resolve(from, FaultLocation::RenameFile);
  const HostName target = Resolve(to, FaultLocation::RenameFile);
  // Another user's entry is not moved, by root neither.
  if (struct stat info {};
      fstatat(source.directory, source.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_uid != geteuid()) {
    throw Fault{FaultNumber::AccessDenied, FaultLocation::RenameFile};
  }
  if (renameat2(source.directory, source.path.c_str(), target.directory, target.path.c_str(),
                RENAME_NOREPLACE) == 0) {
    return;
  }
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without RENAME_NOREPLACE: test first, then rename.
    struct stat info {};
    if (fstatat(target.directory, target.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      error = EEXIST;
    } else if (renameat(source.directory, source.path.c_str(), target.directory,
                        target.path.c_str()) == 0) {
      return;
    } else {
      error = errno;
    }
  }
  if (error == ENOENT) {
    // Say which side was missing: the target's directory, or the source.
    struct stat info {};
    if (fstatat(source.directory, source.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      throw FaultFor(error, target, FaultLocation::RenameFile);
    }
    throw FaultFor(error, source, FaultLocation::RenameFile);
  }
  throw FaultFor(error, source, FaultLocation::RenameFile);
}

std::uint16_t DosFiles::CreateTextFile(std::string_view name) {
  const HostName host = Resolve(name, FaultLocation::CreateFile);
  // O_EXCL with O_NOFOLLOW: whatever the name leads to when it exists (a
  // link, dangling or not, a FIFO, a device, any file) is never opened.
  const int fd = openat(host.directory, host.path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST || errno == EISDIR) {
      throw Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile};
    }
    throw FaultFor(errno, host, FaultLocation::CreateFile);
  }
  return handles_.Add(AboveStandardStreams(fd));
}

}  // namespace volka::gnulinux
