/*
 * Builds the lines that tell when and on what computer a capture was made. The machine's line
 * comes from small DMI files: Value reads one, Words joins a group of them, and Append adds the
 * group under its label. A file that is missing, unreadable or blank counts as empty and drops
 * out, so no failure reaches the caller; when nothing is left, the text says so.
 */
#include "capture/host_description.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <initializer_list>

namespace volka::capture {
namespace {

// A DMI file holds one value and its line end. (No <fstream>: it would
// link the C++ locales into a static volka-capture for a few short reads.)
std::string Value(const std::string& path) {
  std::string value;
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return value;
  char buffer[256];
  // Stops at the end of the file, at an error or once 1024 bytes are in, so an oversized file
  // cannot fill the memory. What was read before an error is kept.
  for (ssize_t got; value.size() < 1024 && (got = read(fd, buffer, sizeof buffer)) > 0;) {
    value.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

std::string Words(const std::string& dmiDir, std::initializer_list<const char*> names) {
  std::string words;
  for (const char* name : names) {
    const std::string word = Value(dmiDir + "/" + name);
    // Skipped before the space is added, so an empty value leaves no double space.
    if (word.empty()) continue;
    if (!words.empty()) words += ' ';
    words += word;
  }
  return words;
}

// An empty group adds neither separator nor label, so "board " never stands alone.
void Append(std::string& text, const std::string& label, const std::string& words) {
  if (words.empty()) return;
  if (!text.empty()) text += "; ";
  text += label + words;
}

}  // namespace

std::string CaptureTime(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  // The text takes 23 characters and its end mark for a year of four digits.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string KernelDescription() {
  utsname name{};
  if (uname(&name) != 0) return "not known";
  return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

std::string MachineDescription(const std::string& dmiDir) {
  std::string text;
  Append(text, "", Words(dmiDir, {"sys_vendor", "product_name", "product_version"}));
  Append(text, "board ", Words(dmiDir, {"board_vendor", "board_name", "board_version"}));
  Append(text, "firmware ", Words(dmiDir, {"bios_vendor", "bios_version", "bios_date"}));
  if (text.empty()) return "not known (nothing readable in " + dmiDir + ")";
  return text;
}

CaptureContext DescribeThisHost() {
  return {CaptureTime(std::time(nullptr)), KernelDescription(),
          MachineDescription("/sys/class/dmi/id")};
}

}  // namespace volka::capture
