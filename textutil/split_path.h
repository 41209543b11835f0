// Splitting DOS paths and file names into their pieces; the separators
// stay with the pieces they end ("C:", "\UTIL\").
#pragma once

#include <string>
#include <string_view>

namespace volka {

// `path` as drive (up to the rightmost ":" left of the last "\"),
// directory (up to and with the last "\") and file (the rest).
void SplitPath(std::string_view path, std::string& drive, std::string& directory,
               std::string& file);

// `name` as the text before its first "." and the text after it.
void SplitFileName(std::string_view name, std::string& baseName, std::string& extension);

// The file piece of `path` and the base name of `name` as SplitPath and
// SplitFileName cut them, read in place: for a check that keeps neither.
std::string_view FileNameOf(std::string_view path);
std::string_view BaseNameOf(std::string_view name);

}  // namespace volka
