// The command line of volka-capture: which ports, how many reads of each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace volka::capture {

// The highest port an ISA card decodes; 0400h above it is read too, as the
// neighbour that methods M0 and M1 read for 03FFh.
inline constexpr std::uint16_t LastIsaPort = 0x3FF;

struct CaptureOptions {
  std::uint16_t first = 0x200;  // as FREE and USED
  std::uint16_t last = LastIsaPort;
  int reads = 8;  // of each port, in a row
};

// The most reads of a port: 1025 ports that each read differently at every
// read still make a profile well under the profile reader's 1 MiB.
inline constexpr int MaxReads = 256;

struct ParsedArguments {
  enum class Action { Capture, Help, Version, Usage };
  Action action = Action::Capture;
  CaptureOptions options;
  std::string problem;  // for Usage: what is wrong, in a few words
};

// `arguments` without the program name. Numbers take the forms volka takes:
// decimal, `$3F8` (either case) and `0x3F8`.
ParsedArguments ParseCaptureArguments(const std::vector<std::string>& arguments);

// What --help prints.
extern const std::string_view CaptureHelp;

}  // namespace volka::capture
