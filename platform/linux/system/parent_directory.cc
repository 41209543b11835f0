/*
 * Works on the text alone, without asking the file system: "a//b" is cut after the "a", before
 * both slashes.
 */
#include "platform/linux/system/parent_directory.h"

namespace volka::gnulinux {

std::string ParentOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  const std::size_t end = path.find_last_not_of('/', slash);
  if (end == std::string_view::npos) return "/";
  return std::string(path.substr(0, end + 1));
}

}  // namespace volka::gnulinux
