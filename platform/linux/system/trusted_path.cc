/*
 * Walks a path one component at a time, holding an open descriptor of the directory reached so far
 * and a stack of the components still to come. OpenStep opens each entry without following it and
 * checks its owner. A directory becomes the new current one, while a link's target is put on the
 * stack and walked under the same checks, so the kernel never resolves a link on its own.
 */
#include "platform/linux/system/trusted_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/errno_faults.h"

namespace volka::gnulinux {
namespace {

constexpr int MostLinks = 40;  // as the kernel's own walk allows

bool OursOrRoots(const struct stat& info) { return info.st_uid == geteuid() || info.st_uid == 0; }

// `path`'s components put on `pending`, a stack whose back is taken next.
void PushComponents(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view component = path.substr(0, end);
    // Empty components and "." would lead nowhere new. ".." stays and is opened like any other
    // entry, so its owner is checked too.
    if (!component.empty() && component != ".") components.push_back(component);
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  // Pushed in reverse: "a/b" puts "b" down first and "a" on top.
  for (auto at = components.rbegin(); at != components.rend(); ++at) pending.emplace_back(*at);
}

// The entry `name` of `directory` itself, or of the current directory;
// a link is opened as the link.
UniqueFd OpenStep(int directory, const char* name, struct stat& info, std::uint32_t location) {
  UniqueFd fd(AboveStandardStreams(openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC)));
  // The owner is read from the opened descriptor, not from the name again, so a name exchanged in
  // between cannot change what was checked.
  if (!fd || fstat(fd.Get(), &info) != 0) ThrowPathErrno(errno, location);
  if (!OursOrRoots(info)) throw Fault{FaultNumber::AccessDenied, location};
  return fd;
}

}  // namespace

UniqueFd OpenTrustedDirectory(std::string_view path, std::uint32_t location) {
  struct stat info {};
  UniqueFd current = OpenStep(AT_FDCWD, !path.empty() && path.front() == '/' ? "/" : ".", info,
                              location);
  std::vector<std::string> pending;
  PushComponents(path, pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    UniqueFd next = OpenStep(current.Get(), name.c_str(), info, location);
    if (S_ISDIR(info.st_mode)) {
      current = std::move(next);
      continue;
    }
    if (!S_ISLNK(info.st_mode)) ThrowPathErrno(ENOTDIR, location);
    // The count runs over the whole walk and ends a link that leads to itself, which would
    // otherwise refill the stack forever.
    if (++links > MostLinks) ThrowPathErrno(ELOOP, location);
    char target[PATH_MAX];
    // The empty name reads the very link that `next` holds open and whose owner was checked.
    const ssize_t length = readlinkat(next.Get(), "", target, sizeof target);
    // A target that fills the buffer may have been cut short, so it is refused as a missing path.
    if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) {
      ThrowPathErrno(length < 0 ? errno : ENOENT, location);
    }
    const std::string_view leadsTo(target, static_cast<std::size_t>(length));
    // The target goes on top of what is left: with "b" pending, a link to "x/y" leaves x, y, b. A
    // relative target goes on from `current`, still the directory that holds the link.
    PushComponents(leadsTo, pending);
    if (leadsTo.front() == '/') current = OpenStep(AT_FDCWD, "/", info, location);
  }
  return current;
}

}  // namespace volka::gnulinux
