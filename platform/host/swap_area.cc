#include "platform/host/swap_area.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/host/errno_faults.h"
#include "platform/host/unique_fd.h"

namespace volka::host {
namespace {

// O_NONBLOCK: a pipe put in the file's place must not hold the copy up.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool IsRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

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

// A missing directory is "path not found"; a link or a pipe in the file's
// place is refused like any other entry that is not the copy's own file.
std::uint8_t CreateFault(int error) {
  if (error == ENOENT) return FaultNumber::PathNotFound;
  if (error == ELOOP || error == ENXIO) return FaultNumber::AccessDenied;
  return FaultNumberForErrno(error, FaultNumber::GeneralFailure);
}

}  // namespace

void SwapArea::CreateFile(const std::string& hostPath, std::span<const std::byte> image) {
  UniqueFd fd(open(hostPath.c_str(), kOpenFlags | O_TRUNC, 0600));
  if (!fd) throw Fault{CreateFault(errno), FaultLocation::CreateFile};
  if (!IsRegularFile(fd.Get())) throw Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile};
  fchmod(fd.Get(), 0600);  // a file left by a killed copy keeps its old mode otherwise
  if (const int error = WriteImage(fd.Get(), image); error != 0) {
    fd.Reset();
    unlink(hostPath.c_str());
    throw Fault{FaultNumberForErrno(error, FaultNumber::WriteFault), FaultLocation::WriteHandle};
  }
  path_ = hostPath;
}

void SwapArea::Rewrite(std::span<const std::byte> image) const noexcept {
  if (!InFile()) return;
  const UniqueFd fd(open(path_.c_str(), kOpenFlags, 0600));
  if (fd && IsRegularFile(fd.Get())) WriteImage(fd.Get(), image);
}

void SwapArea::Remove() noexcept {
  if (!InFile()) return;
  unlink(path_.c_str());
  path_.clear();
}

}  // namespace volka::host
