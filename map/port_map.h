// What volka said about each port, gathered from any number of its lines:
// survey lines (a range, FREE, USED, any method) and report lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace volka::map {

// Ordered by caution, so that combining two verdicts keeps the greater:
// used wins over free, free over not tested, and anything over nothing.
enum class PortState : std::uint8_t { Absent, Untested, Free, Used };

constexpr PortState Combine(PortState a, PortState b) { return std::max(a, b); }

// A line of volka's, without its line end.
struct PortLine {
  std::uint16_t port = 0;
  PortState state = PortState::Absent;
  friend bool operator==(const PortLine&, const PortLine&) = default;
};

// The port and verdict of one line volka writes: "I/O port $0220 is
// probably free ($FFFF)" and its "NOT free" twin from a survey, the same
// two without the bytes from a report, and the report's "has not been
// tested YET: how did you get here ? ;-)". Anything else, one byte off
// included, is nullopt.
std::optional<PortLine> ParseLine(std::string_view line);

// Every port volka can name: its lines carry four hexadecimal digits, and
// a survey may run past 03FFh.
inline constexpr int Ports = 0x10000;
// The ports an ISA card can be set to: it decodes ten address bits.
inline constexpr int IsaPorts = 0x400;
inline constexpr int RowPorts = 16;

class PortMap {
 public:
  void Add(PortLine line);
  PortState At(int port) const {
    const auto at = static_cast<unsigned>(port);
    return static_cast<PortState>((states_[at / PortsPerByte] >> (at % PortsPerByte * 2)) & 3);
  }
  bool Empty() const { return !added_; }
  // Whether the block of 16 ports at `row` (its first port) holds a port
  // of the input.
  bool Touched(int row) const {
    const auto block = static_cast<unsigned>(row) / RowPorts;
    return (touched_[block / 8] >> (block % 8)) & 1;
  }
  // The first port of every block of 16 that holds a port of the input,
  // in port order.
  std::vector<int> Rows() const;

 private:
  // Two bits a port and one bit a row, so that the map is 16.5 KB: the
  // DOS edition holds code, data, heap and stack in one 64 KB segment.
  static constexpr unsigned PortsPerByte = 4;
  static_assert(static_cast<unsigned>(PortState::Used) < 4, "a state fits in two bits");
  std::array<std::uint8_t, Ports / PortsPerByte> states_{};
  std::array<std::uint8_t, Ports / RowPorts / 8> touched_{};
  // All zero when new, so that a static map is in no file's data.
  bool added_ = false;
};

// Reads volka's lines into a map, as the text comes, in pieces of any
// size: lines end with LF or CR LF, and the last may have no end.
class LineReader {
 public:
  explicit LineReader(PortMap& map) : map_(map) {}
  // False at the first line that is not one of volka's; then Line() is
  // its number, counted from 1, and Refused() what was read of it.
  bool Feed(std::string_view piece);
  // At the end of the text: the last line, if it has no line end.
  bool Finish();
  std::size_t Line() const { return line_; }
  const std::string& Refused() const { return partial_; }

 private:
  bool Take(std::string_view line);

  PortMap& map_;
  std::string partial_;  // a line begun in an earlier piece
  std::size_t line_ = 0;
};

// The whole of `text`: the number of its first line that is not volka's,
// or nullopt.
std::optional<std::size_t> ReadLines(std::string_view text, PortMap& map);

// Base addresses of the blocks of `size` ports (a power of two) aligned to
// their size, below 0400h, whose every port is in the map and free.
std::vector<int> FreeBlocks(const PortMap& map, int size);

}  // namespace volka::map
