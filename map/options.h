// volka-map's command line, the Linux way.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace volka::map {

inline constexpr std::string_view ProcIoports = "/proc/ioports";

struct Options {
  bool help = false;
  bool version = false;
  bool blocks = false;  // the free blocks alone, one a line
  std::vector<int> sizes = {8, 16, 32};  // of the free blocks listed
  std::string ioports{ProcIoports};
  bool ioportsGiven = false;
  std::vector<std::string> inputs;  // "-" is standard input; none means it alone
};

// The options, or what is wrong with them.
std::variant<Options, std::string> ParseOptions(std::span<const std::string_view> arguments);

// The --help text.
extern const std::string_view HelpText;

}  // namespace volka::map
