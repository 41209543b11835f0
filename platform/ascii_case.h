// The case of the 26 Latin letters and nothing else: drive letters, DOS
// names in the test double and the profile's keywords compare this way.
// Code page 437's accented letters are not letters here.
#pragma once

#include <string>
#include <string_view>

namespace volka {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

}  // namespace volka
