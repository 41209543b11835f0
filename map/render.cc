/*
 * Turns a port map into the text that is printed. GridText builds the picture from a header and
 * one GridRowText per row, which puts the cells beside what Annotation says of owners; the legend
 * draws its samples with the same AppendCell as the grid. The free blocks come from FreeBlocks and
 * are written either wrapped for a reader or one a line for a script. Nothing is kept between
 * calls, and colour only adds escape sequences around text that is the same without them.
 */
#include "map/render.h"

#include "map/number_text.h"
#include "map/visible_text.h"

namespace volka::map {

namespace {

// The widest line of the free blocks: a Linux terminal's 80 columns; on
// DOS 79, so that the screen does not wrap an 80th character's line end.
std::size_t WidthOf(Notation notation) { return notation == Notation::Dos ? 79 : 80; }

// SGR sequences; the text says everything without them.
constexpr std::string_view Reset = "\033[0m";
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

void AppendCell(std::string& text, PortState state, bool colour) {
  // The blank stays outside the colour, and with it a cell takes two columns, matching the
  // header's digits.
  text += ' ';
  if (colour) text += ColourOf(state);
  text += Cell(state);
  if (colour) text += Reset;
}

void AppendAddress(std::string& text, int value) { AppendHex(text, static_cast<unsigned>(value), 3); }

// A port as volka takes it on the platform: 0x0318 on Linux, $0318 on DOS.
void AppendPort(std::string& text, int port, Notation notation) {
  text += notation == Notation::Dos ? "$" : "0x";
  AppendHex(text, static_cast<unsigned>(port), 4);
}

// "COM1", or "LPT1 378-37F" when the range covers part of the row only.
// A claim's name is whatever a driver chose.
void AppendOwner(std::string& text, const PortRange& range, int row) {
  text += VisibleName(range.name);
  // Take LPT1 at 378-37F in the row 0370: it reaches the last port, 37F, but starts after 370, so
  // its addresses are written.
  if (range.first <= row && range.last >= row + RowPorts - 1) return;
  text += ' ';
  AppendAddress(text, range.first);
  if (range.last == range.first) return;
  text += '-';
  AppendAddress(text, range.last);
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

// Owners come in the order of the two spans, conventions before claims, and a range that spans
// several rows is named in each of them. The ports left unexplained go last.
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
    // The bound comes first: the scan below asks for end + 1, which may lie past the row, and then
    // the map is not read.
    return port <= last && map.At(port) == PortState::Used && !Covered(conventions, port) &&
           !Covered(claims, port);
  };
  std::string unknown;
  for (int port = row; port <= last; ++port) {
    if (!unexplained(port)) continue;
    int end = port;
    while (unexplained(end + 1)) ++end;
    if (!unknown.empty()) unknown += ", ";
    AppendAddress(unknown, port);
    if (end > port) {
      unknown += '-';
      AppendAddress(unknown, end);
    }
    // Goes on after the run. With 305, 306, 307 and 30A unexplained, the first run is written as
    // 305-307 and port becomes 307; the loop steps to 308, and 30A follows alone: "305-307, 30A".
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

std::string GridHeaderText() {
  // Five blanks stand over the row's address and colon, as in "0220:".
  std::string text = "     ";
  for (char digit : std::string_view("0123456789ABCDEF")) {
    text += ' ';
    text += digit;
  }
  return text;
}

std::string GridRowText(const PortMap& map, int row, std::span<const PortRange> conventions,
                        std::span<const PortRange> claims, bool colour) {
  std::string text;
  AppendHex(text, static_cast<unsigned>(row), 4);
  text += ':';
  for (int port = row; port < row + RowPorts; ++port) AppendCell(text, map.At(port), colour);
  const std::string annotation = Annotation(map, row, conventions, claims, colour);
  if (!annotation.empty()) text += "  " + annotation;
  return text;
}

std::string GridText(const PortMap& map, std::span<const PortRange> conventions,
                     std::span<const PortRange> claims, bool colour) {
  std::string text = GridHeaderText() + '\n';
  for (const int row : map.Rows()) {
    text += GridRowText(map, row, conventions, claims, colour);
    text += '\n';
  }
  return text;
}

std::string CellsLegendText(bool colour) {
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
  text += '\n';
  return text;
}

std::string LegendText(std::string_view claimsNote, bool colour) {
  std::string text = CellsLegendText(colour);
  text += ' ';
  text += claimsNote;
  text += '\n';
  return text;
}

std::string FreeBlocksText(const PortMap& map, std::span<const int> sizes, Notation notation) {
  std::string text = "Free blocks (every port free, the base aligned to the size):\n";
  for (const int size : sizes) {
    std::string line;
    AppendDecimal(line, static_cast<unsigned>(size), 4);
    line += size == 1 ? " port:" : " ports:";
    // Taken before any base is added, so wrapped lines start under the first one: 4 + 7 = 11
    // columns with " ports:".
    const std::size_t indent = line.size();
    const std::vector<int> bases = FreeBlocks(map, size);
    if (bases.empty()) line += " none";
    for (const int base : bases) {
      // As volka takes a port, so that a base can be pasted.
      std::string address = " ";
      AppendPort(address, base, notation);
      // On Linux an address such as " 0x0318" takes 7 columns, so nine fit after the 11 of the
      // label (74) and a tenth would make 81. On DOS it takes 6, and eleven fit (77 of 79).
      if (line.size() + address.size() > WidthOf(notation)) {
        text += line + '\n';
        line.assign(indent, ' ');
      }
      line += address;
    }
    // Writes the unfinished line, which is also the one that says none.
    text += line + '\n';
  }
  return text;
}

std::string FreeBlockList(const PortMap& map, std::span<const int> sizes) {
  std::string text;
  for (const int size : sizes) {
    for (const int base : FreeBlocks(map, size)) {
      // The Linux form on either platform; a size without a free block adds no line.
      AppendPort(text, base, Notation::Linux);
      text += ' ';
      AppendDecimal(text, static_cast<unsigned>(size));
      text += '\n';
    }
  }
  return text;
}

}  // namespace volka::map
