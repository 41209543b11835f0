// For the tests of the map's texts: the longest line of a text, which the
// DOS screen and an 80-column terminal must hold without wrapping.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>

namespace volka::map {

inline std::size_t LongestLine(const std::string& text) {
  std::istringstream lines(text);
  std::size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  return longest;
}

}  // namespace volka::map
