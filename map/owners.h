// Who may be behind a port: the assignments an ISA PC conventionally
// has, and the ranges the running kernel's drivers claimed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volka::map {

struct PortRange {
  int first = 0;
  int last = 0;  // inclusive
  std::string name;
  bool Overlaps(int from, int to) const { return first <= to && from <= last; }
  friend bool operator==(const PortRange&, const PortRange&) = default;
};

// The conventional assignments, in port order.
std::span<const PortRange> Conventions();

// What /proc/ioports (or a file in its format) says.
struct Claims {
  std::vector<PortRange> ranges;  // in the order of the file
  // The file listed ranges, but only as 0000-0000: the kernel shows their
  // addresses to root only.
  bool hidden = false;
};

// The longest claim name kept whole; a longer one is cut to it and ends
// with "...".
inline constexpr std::size_t MaxClaimName = 40;

// Reads the text of /proc/ioports: "start-end : name" in hexadecimal,
// indented by two blanks a level under the range that holds it. A claim is
// a range that holds none of its own; a PCI bus's window is not a claim
// even then. Gives the number of the first line of another form, counted
// from 1, or nullopt.
std::optional<std::size_t> ReadIoports(std::string_view text, Claims& claims);

}  // namespace volka::map
