// VMAP.EXE's words and lines, apart from DOS itself, so that the Linux
// build tests them: its command line, its help, its messages and the map
// as it shows it on a DOS screen.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "map/owners.h"
#include "map/port_map.h"
#include "map/render.h"

namespace volka::vmap {

// Exit codes, as volka-map's.
inline constexpr int ExitMapped = 0;  // also when the user stopped the listing
inline constexpr int ExitNoPort = 1;
inline constexpr int ExitRefused = 2;  // a line not volka's, a file not read, a bad switch

struct VmapOptions {
  bool help = false;      // /?
  bool noFacts = false;   // /N
  std::string file;       // empty: standard input
};

// The command tail as DOS hands it over (PSP:81h): words apart by blanks
// or tabs; a switch starts at a '/', also right after a word
// (VMAP FILE.TXT/N). The options, or the message that refuses them.
std::variant<VmapOptions, std::string> ParseTail(std::string_view tail);

extern const std::string_view HelpText;  // lines ended by '\n'

// The widest line VMAP writes: a DOS screen wraps one that fills its 80
// columns, and the next line would land a row lower.
inline constexpr std::size_t ScreenWidth = 79;

// `line` cut to ScreenWidth: a longer one keeps its first 76 characters
// and ends with "...".
std::string FitLine(std::string_view line);

// The sizes of the free blocks VMAP lists.
inline constexpr int BlockSizes[] = {8, 16, 32};


// The lines of `text` ('\n' after each) to `put`; false when it stopped.
template <typename Put>
bool PutTextLines(std::string_view text, Put put) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (!put(text.substr(0, end))) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

// The map's lines in order, without line ends, to `put`, which answers
// false to stop: the grid (its rows cut to ScreenWidth), an empty line,
// the cells' legend, an empty line, the free blocks as volka takes them on
// DOS ($0208). False when `put` stopped it.
template <typename Put>
bool PutMapLines(const map::PortMap& map, Put put) {
  if (!put(map::GridHeaderText())) return false;
  // Row by row, so that the map needs no more memory for many rows.
  for (int row = 0; row < map::Ports; row += map::RowPorts) {
    if (!map.Touched(row)) continue;
    if (!put(FitLine(map::GridRowText(map, row, map::Conventions(), {}, false)))) return false;
  }
  if (!put("")) return false;
  if (!PutTextLines(map::CellsLegendText(false), put)) return false;
  if (!put("")) return false;
  return PutTextLines(map::FreeBlocksText(map, BlockSizes, map::Notation::Dos), put);
}

// The messages, without line ends.
std::string NotFound(std::string_view name, unsigned dosError);  // the file cannot be read
std::string NotVolkasLine(std::string_view name, std::size_t number, std::string_view line);
inline constexpr std::string_view NoPort = "No port in the input";
inline constexpr std::string_view ConsoleInput =
    "No input: name a file, or pipe VOLKA's output in (VMAP /? for help)";
inline constexpr std::string_view StandardInput = "standard input";

}  // namespace volka::vmap
