#include "platform/linux/services/local_time_zone.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {
namespace {

// Where the C library looks when TZ is unset, and under what it looks up
// a name that is not a path (unless TZDIR says otherwise).
constexpr const char* SystemZone = "/etc/localtime";
constexpr const char* ZoneDirectory = "/usr/share/zoneinfo";
// Zone files hold a few kilobytes.
constexpr off_t LargestZoneFile = off_t{1} << 20;

// TZ's text as the C library takes it: an empty TZ is "Universal", and a
// leading colon is dropped.
std::string_view ZoneName(const char* tz) {
  std::string_view name = *tz == '\0' ? "Universal" : tz;
  if (name.front() == ':') name.remove_prefix(1);
  return name;
}

bool IsPath(std::string_view name) { return !name.empty() && name.front() == '/'; }

// The file the C library would read for `name`; none for an empty name.
std::string ZoneFileOf(std::string_view name) {
  if (name.empty() || IsPath(name)) return std::string(name);
  const char* directory = std::getenv("TZDIR");
  std::string path = directory != nullptr && *directory != '\0' ? directory : ZoneDirectory;
  return path.append("/").append(name);
}

// A descriptor of the zone file, which nobody can swap for another once
// it is held; none when the name leads to anything else.
UniqueFd OpenZoneFile(const std::string& path) {
  if (path.empty()) return {};
  // A descriptor of the name alone: a FIFO is not waited on, a device
  // never hears of it. Links are followed, as /etc/localtime is one.
  UniqueFd fd(open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat info {};
  if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > LargestZoneFile) {
    return {};
  }
  return fd;
}

}  // namespace

void SettleLocalTimeZone() {
  const char* tz = std::getenv("TZ");
  const std::string text = tz != nullptr ? tz : "";
  const std::string_view name = tz != nullptr ? ZoneName(text.c_str()) : SystemZone;
  const UniqueFd zone = OpenZoneFile(ZoneFileOf(name));

  // The library reads the zone again only when TZ's text has changed;
  // ":" is UTC, and reads no file.
  setenv("TZ", ":", 1);
  tzset();
  if (zone) {
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", zone.Get());
    setenv("TZ", through, 1);
  } else if (!name.empty() && !IsPath(name)) {
    // A rule, or no zone at all: nothing is found under /dev/null, so the
    // library reads the text as a rule without opening a file.
    setenv("TZDIR", "/dev/null", 1);
    setenv("TZ", text.c_str(), 1);
  }
  // Else ":" stays: no TZ and no /etc/localtime, or a path that leads to
  // no zone file, is UTC.
  tzset();
}

}  // namespace volka::gnulinux
