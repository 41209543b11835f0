/*
 * Turns a PortMap into strings for a reader or a script, and leaves printing them to the caller.
 * GridText takes the rows from the map, draws their cells and ends each row with its Annotation,
 * which names the ranges that overlap it and then the used ports no range covers. The grid and the
 * legend draw through the same AppendCell, so their characters and colours agree. Both lists of
 * free blocks get their bases from FreeBlocks and differ in layout.
 */
#include "map/render.h"

#include <cstdio>
#include <cstring>

#include "map/visible_text.h"

namespace volka::map {

namespace {

constexpr std::size_t Width = 80;

// SGR sequences; the text says everything without them.
constexpr std::string_view Reset = "\033[0m";
// Without a default label, a compiler that checks switches can point out a state missing here.
// Absent falls through to the dim colour at the end.
std::string_view ColourOf(PortState state) {
  switch (state) {
    case PortState::Free: return "\033[32m";
    case PortState::Used: return "\033[1;31m";
    case PortState::Untested: return "\033[33m";
    case PortState::Absent: break;
  }
  return "\033[2m";
}
constexpr std::string_view Warning = "\033[1;31m";

// The blank comes before the colour, so only the character is coloured. A cell takes two columns
// either way, which keeps it under its digit in the header.
void AppendCell(std::string& text, PortState state, bool colour) {
  text += ' ';
  if (colour) text += ColourOf(state);
  text += Cell(state);
  if (colour) text += Reset;
}

void AppendHex(std::string& text, int value) {
  char digits[8];
  // At least three digits, and a fourth when needed: 60h gives "060", FFFFh gives "FFFF". The
  // result is also the length to append, which holds up to seven digits, all the buffer has room
  // for.
  const int n = std::snprintf(digits, sizeof digits, "%03X", static_cast<unsigned>(value));
  text.append(digits, static_cast<std::size_t>(n));
}

// "COM1", or "LPT1 378-37F" when the range covers part of the row only.
// A claim's name is whatever a driver chose.
void AppendOwner(std::string& text, const PortRange& range, int row) {
  text += VisibleName(range.name);
  if (range.first <= row && range.last >= row + RowPorts - 1) return;
  text += ' ';
  // The range's own ends, not clipped to the row: a range 3F8h..407h reads "3F8-407" in row 3F0h.
  AppendHex(text, range.first);
  if (range.last == range.first) return;
  text += '-';
  AppendHex(text, range.last);
}

bool Covered(std::span<const PortRange> ranges, int port) {
  for (const PortRange& range : ranges) {
    if (range.Overlaps(port, port)) return true;
  }
  return false;
}

}  // namespace

char Cell(PortState state) {
  switch (state) {
    case PortState::Free: return '.';
    case PortState::Used: return 'U';
    case PortState::Untested: return '?';
    case PortState::Absent: break;
  }
  return '-';
}

// `row` must be the first port of a block of 16, as Rows() gives it.
std::string Annotation(const PortMap& map, int row, std::span<const PortRange> conventions,
                       std::span<const PortRange> claims, bool colour) {
  const int last = row + RowPorts - 1;
  std::string text;
  const auto separate = [&text] {
    if (!text.empty()) text += ", ";
  };
  for (const PortRange& range : conventions) {
    if (!range.Overlaps(row, last)) continue;
    separate();
    AppendOwner(text, range, row);
  }
  for (const PortRange& range : claims) {
    if (!range.Overlaps(row, last)) continue;
    separate();
    text += '[';
    AppendOwner(text, range, row);
    text += ']';
  }
  // The used ports nobody is known for, as runs.
  const auto unexplained = [&](int port) {
    // The check against `last` must come first: it ends a run at the edge of the row, and in row
    // FFF0h it keeps At from being asked for port 10000h, past its array.
    return port <= last && map.At(port) == PortState::Used && !Covered(conventions, port) &&
           !Covered(claims, port);
  };
  std::string unknown;
  for (int port = row; port <= last; ++port) {
    if (!unexplained(port)) continue;
    int end = port;
    while (unexplained(end + 1)) ++end;
    if (!unknown.empty()) unknown += ", ";
    AppendHex(unknown, port);
    if (end > port) {
      unknown += '-';
      AppendHex(unknown, end);
    }
    // Skips the run just written; otherwise "2E0-2E2" would be followed by "2E1-2E2" and "2E2".
    port = end;
  }
  if (!unknown.empty()) {
    separate();
    if (colour) text += Warning;
    text += "! used, no known owner: " + unknown;
    if (colour) text += Reset;
  }
  return text;
}

std::string GridText(const PortMap& map, std::span<const PortRange> conventions,
                     std::span<const PortRange> claims, bool colour) {
  // Five blanks, the width of a row's label such as "0220:".
  std::string text = "     ";
  for (char digit : std::string_view("0123456789ABCDEF")) {
    text += ' ';
    text += digit;
  }
  text += '\n';
  for (const int row : map.Rows()) {
    char start[8];
    std::snprintf(start, sizeof start, "%04X:", static_cast<unsigned>(row));
    text += start;
    for (int port = row; port < row + RowPorts; ++port) AppendCell(text, map.At(port), colour);
    const std::string annotation = Annotation(map, row, conventions, claims, colour);
    if (!annotation.empty()) text += "  " + annotation;
    text += '\n';
  }
  return text;
}

std::string LegendText(std::string_view claimsNote, bool colour) {
  std::string text;
  const struct {
    PortState state;
    std::string_view meaning;
  } cells[] = {
      {PortState::Free, " free  "},
      {PortState::Used, " used (probably NOT free)  "},
      {PortState::Untested, " not tested yet  "},
      {PortState::Absent, " not in the input"},
  };
  for (const auto& cell : cells) {
    AppendCell(text, cell.state, colour);
    text += cell.meaning;
  }
  text += "\n ";
  text += claimsNote;
  text += '\n';
  return text;
}

std::string FreeBlocksText(const PortMap& map, std::span<const int> sizes) {
  std::string text = "Free blocks (every port free, the base aligned to the size):\n";
  for (const int size : sizes) {
    char head[16];
    std::snprintf(head, sizeof head, "%4d port%s:", size, size == 1 ? "" : "s");
    std::string line = head;
    // Measured from the heading, so that wrapped addresses line up under the first one: 11 columns
    // for "   8 ports:", 10 for "   1 port:".
    const std::size_t indent = line.size();
    const std::vector<int> bases = FreeBlocks(map, size);
    if (bases.empty()) line += " none";
    for (const int base : bases) {
      // As volka takes a port on Linux, so that a base can be pasted.
      char address[16];
      std::snprintf(address, sizeof address, " 0x%04X", static_cast<unsigned>(base));
      // After 11 columns of heading, nine addresses of 7 columns reach 74; a tenth would reach 81
      // and so starts a new line.
      if (line.size() + std::strlen(address) > Width) {
        text += line + '\n';
        line.assign(indent, ' ');
      }
      line += address;
    }
    text += line + '\n';
  }
  return text;
}

// Blocks of different sizes may share ports: a free 310h..31Fh gives 310h and 318h for size 8, and
// 310h again for size 16.
std::string FreeBlockList(const PortMap& map, std::span<const int> sizes) {
  std::string text;
  for (const int size : sizes) {
    for (const int base : FreeBlocks(map, size)) {
      char line[32];
      std::snprintf(line, sizeof line, "0x%04X %d\n", static_cast<unsigned>(base), size);
      text += line;
    }
  }
  return text;
}

}  // namespace volka::map
