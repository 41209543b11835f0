// Test support (test_support/ holds what the unit tests share): the line
// end of each edition's standard output, so that one table of expected
// lines serves both. DOS text ends with CR LF, Linux text with LF; the
// files the program makes (VOLKA.RPT) end their lines with CR LF on both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace volka {

enum class Host { Linux, Dos };

inline constexpr std::string_view StdOutLineEnd(Host host) {
  return host == Host::Dos ? "\r\n" : "\n";
}
inline constexpr std::string_view FileLineEnd = "\r\n";

// `text` cut after each `end`; a last piece without it is kept with
// " (no line end)" after it, so that a comparison shows it.
inline std::vector<std::string> LinesEndingWith(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    if (at == std::string_view::npos) {
      lines.push_back(std::string(text) + " (no line end)");
      break;
    }
    lines.emplace_back(text.substr(0, at));
    text.remove_prefix(at + end.size());
  }
  return lines;
}

}  // namespace volka
