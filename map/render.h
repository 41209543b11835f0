// The map as text: the grid of ports with who lives where, the legend,
// and the free blocks.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "map/owners.h"
#include "map/port_map.h"

namespace volka::map {

// The cell of a port: '.' free, 'U' used, '?' not tested yet, '-' not in
// the input.
char Cell(PortState state);

// The header of column digits, then a row for every block of 16 ports the
// map holds: "0220:", 16 cells of a blank and a character, and the row's
// annotation after two blanks, or nothing.
std::string GridText(const PortMap& map, std::span<const PortRange> conventions,
                     std::span<const PortRange> claims, bool colour);
// The grid's lines one at a time, without their line ends: the header of
// column digits, and the row at `row` (its first port).
std::string GridHeaderText();
std::string GridRowText(const PortMap& map, int row, std::span<const PortRange> conventions,
                        std::span<const PortRange> claims, bool colour);

// Who lives in the row at `row` (its first port): the conventional owners
// it overlaps, the claims in brackets, and the used ports neither
// explains after "!". A range that covers the whole row goes without its
// addresses.
std::string Annotation(const PortMap& map, int row, std::span<const PortRange> conventions,
                       std::span<const PortRange> claims, bool colour);

// What the cells mean, one line.
std::string CellsLegendText(bool colour);

// The cells' line, then what the brackets mean; `claimsNote` says where
// the claims come from, or why there are none.
std::string LegendText(std::string_view claimsNote, bool colour);

// How a port is written for the user to give it to volka: as volka takes
// it on Linux (0x0318) or on DOS ($0318).
enum class Notation { Linux, Dos };

// For each size, the bases of the free blocks of that size in `notation`,
// wrapped at 80 columns on Linux, 79 on DOS (a DOS screen wraps a line
// that fills its 80 columns).
std::string FreeBlocksText(const PortMap& map, std::span<const int> sizes,
                           Notation notation = Notation::Linux);

// The same blocks for a script, one a line: the base and the size,
// "0x0318 8", for each size in turn; empty when there is none.
std::string FreeBlockList(const PortMap& map, std::span<const int> sizes);

}  // namespace volka::map
