#include "textutil/split_path.h"

namespace volka {

void SplitPath(std::string_view path, std::string& drive, std::string& directory,
               std::string& file) {
  // Clearing first keeps old text out of the early returns; `path` must therefore not view one of
  // these strings.
  drive.clear();
  directory.clear();
  file.clear();

  file = FileNameOf(path);
  const std::size_t separator = path.find_last_of("\\:");
  if (separator == std::string_view::npos) return;
  if (path[separator] == ':') {
    drive = path.substr(0, separator + 1);
    return;
  }
  // A "\" came first: the drive ends at the nearest ":" to its left.
  const std::size_t colon = path.rfind(':', separator);
  // For "C:\A:B\X" the colon is at 4 and the separator at 6, giving drive "C:\A:" and directory
  // "B\".
  const std::size_t directoryStart = colon == std::string_view::npos ? 0 : colon + 1;
  directory = path.substr(directoryStart, separator + 1 - directoryStart);
  if (colon != std::string_view::npos) drive = path.substr(0, colon + 1);
}

void SplitFileName(std::string_view name, std::string& baseName, std::string& extension) {
  baseName = BaseNameOf(name);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    extension.clear();
    return;
  }
  // With a trailing dot, dot + 1 equals the length, for which substr gives an empty view.
  extension = name.substr(dot + 1);
}

// Both read the name once, a byte at a time: they run at every start.
std::string_view FileNameOf(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != ':') --start;
  return {path.data() + start, path.size() - start};
}

std::string_view BaseNameOf(std::string_view name) {
  std::size_t end = 0;
  while (end < name.size() && name[end] != '.') ++end;
  return {name.data(), end};
}

}  // namespace volka
