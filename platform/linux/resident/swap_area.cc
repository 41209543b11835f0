#include "platform/linux/resident/swap_area.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/parent_directory.h"
#include "platform/linux/system/trusted_path.h"

namespace volka::gnulinux {
namespace {

// O_EXCL: only a file made here and now is the copy's own.
constexpr int CreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// 0 when every byte is in the file, else the errno of the failure.
int WriteImage(int fd, std::span<const std::byte> image) {
  std::size_t done = 0;
  while (done < image.size()) {
    const ssize_t written =
        pwrite(fd, image.data() + done, image.size() - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

// Every copy holds a lock on its swap file for as long as it has it open,
// so that another copy's install can tell a live one from a stale one.
void HoldAsLive(int fd) { flock(fd, LOCK_EX | LOCK_NB); }

// What a copy of this user's that was killed left: a plain file of ours,
// or of the copy's user, with no other name, that no live copy holds. It
// is opened only once seen to be such a file, without following a link or
// waiting, and is the same file when opened.
bool StaleSwapFile(int directory, const char* name, const CopyUser& copy) {
  struct stat info {};
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_uid != geteuid() && info.st_uid != copy.uid) || info.st_nlink != 1) {
    return false;
  }
  const UniqueFd file(
      openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file || fstat(file.Get(), &opened) != 0 || opened.st_dev != info.st_dev ||
      opened.st_ino != info.st_ino) {
    return false;
  }
  return flock(file.Get(), LOCK_SH | LOCK_NB) == 0;
}

// Whether `who`, with no supplementary groups, may make and remove its own
// entries in the directory `info` tells of, by its mode bits.
bool MayWriteIn(const struct stat& info, const CopyUser& who) {
  const auto Has = [&](mode_t bits) { return (info.st_mode & bits) == bits; };
  if (info.st_uid == who.uid) return Has(S_IWUSR | S_IXUSR);
  if (info.st_gid == who.gid) return Has(S_IWGRP | S_IXGRP);
  return Has(S_IWOTH | S_IXOTH);
}

}  // namespace

void SwapArea::Locate(const std::string& hostPath) {
  const std::string parent = ParentOf(hostPath);
  name_ = hostPath.substr(hostPath.find_last_of('/') + 1);  // npos + 1: the whole name
  directory_ = OpenTrustedDirectory(parent.empty() ? "." : parent, FaultLocation::CreateFile);
}

void SwapArea::Create(std::span<const std::byte> image, const CopyUser& copy) {
  const int directory = directory_.Get();
  const char* name = name_.c_str();
  struct stat where {};
  nameable_ = copy.uid == geteuid() || (fstat(directory, &where) == 0 && MayWriteIn(where, copy));
  UniqueFd file(AboveStandardStreams(openat(directory, name, CreateFlags, 0600)));
  int error = file ? 0 : errno;
  if (error == EEXIST && StaleSwapFile(directory, name, copy) &&
      unlinkat(directory, name, 0) == 0) {
    file.Reset(AboveStandardStreams(openat(directory, name, CreateFlags, 0600)));
    error = file ? 0 : errno;
  }
  bool named = static_cast<bool>(file);
  if (error == EEXIST) {
    file.Reset(AboveStandardStreams(openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)));
    if (!file) throw Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile};
  } else if (!file) {
    ThrowPathErrno(error, FaultLocation::CreateFile);
  }
  fchmod(file.Get(), 0600);  // the umask may have taken the owner's bits
  HoldAsLive(file.Get());
  const bool given = copy.uid == geteuid() || fchown(file.Get(), copy.uid, copy.gid) == 0;
  if (named && (!nameable_ || !given)) {
    // A name the copy could not remove once it has let go of root goes
    // now; the copy keeps the file.
    unlinkat(directory, name, 0);
    named = false;
  }
  if (const int failed = WriteImage(file.Get(), image); failed != 0) {
    if (named) unlinkat(directory, name, 0);
    ThrowErrno(failed, FaultLocation::WriteHandle, FaultNumber::WriteFault);
  }
  id_ = IdOf(file.Get());
  file_ = std::move(file);
}

bool SwapArea::Named() const {
  return file_ && IdOfEntry(directory_.Get(), name_.c_str()) == id_;
}

bool SwapArea::MakeNamed(std::span<const std::byte> image) noexcept {
  if (!nameable_) return false;
  UniqueFd file(AboveStandardStreams(openat(directory_.Get(), name_.c_str(), CreateFlags, 0600)));
  if (!file) return false;
  fchmod(file.Get(), 0600);
  HoldAsLive(file.Get());
  if (WriteImage(file.Get(), image) != 0) {
    unlinkat(directory_.Get(), name_.c_str(), 0);
    return false;
  }
  id_ = IdOf(file.Get());
  file_ = std::move(file);
  return true;
}

void SwapArea::Rewrite(std::span<const std::byte> image) noexcept {
  if (!InFile()) return;
  if (!Named() && MakeNamed(image)) return;
  WriteImage(file_.Get(), image);
}

void SwapArea::Remove() noexcept {
  if (Named()) unlinkat(directory_.Get(), name_.c_str(), 0);
  file_.Reset();
  directory_.Reset();
  id_.reset();
}

}  // namespace volka::gnulinux
