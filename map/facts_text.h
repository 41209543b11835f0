// The sections a map shows beside the grid of what the PC says of itself:
// its IRQ lines, its DMA channels, its upper memory, its BIOS's serial and
// parallel ports. Every section names where its facts come from; one its
// source cannot tell is a single line that says so, never a list of free
// lines. ASCII only, at most 79 columns: the same text on a DOS screen
// (CP437) and a Linux terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "map/pc_facts.h"

namespace volka::map {

// One numbered line of a table (an IRQ, a DMA channel): a state word of at
// most 7 characters ("open", "masked", "in use", "-") and who the source
// or the convention names there ("COM1 03F8h", "timer", "i8042"), empty
// for none.
struct FactLine {
  std::string state;
  std::string owner;
};

// "TITLE:" then the lines numbered from 0 in two columns (0..n/2-1 left,
// n/2..n-1 right), each cell "NN STATE    OWNER" (the number right-aligned
// in 4, a blank, the state padded to 7, a blank, the owner cut at 25 and
// padded to 26; the two cells apart by two blanks, trailing blanks
// dropped), then `legend` indented by two blanks and wrapped at 79.
std::string TableText(std::string_view title, std::span<const FactLine> lines,
                      std::string_view legend);

// "TITLE: unknown (WHY)" for a source that cannot tell.
std::string UnknownText(std::string_view title, std::string_view why);

// A range of upper memory and what the source says is there.
struct MemoryLine {
  std::uint32_t first = 0;
  std::uint32_t last = 0;  // inclusive
  std::string what;
};

// "TITLE:" then a line a range, "  C8000h-CBFFFh  WHAT", then `footer`
// indented by two blanks (omitted when empty).
std::string MemoryText(std::string_view title, std::span<const MemoryLine> lines,
                       std::string_view footer);

// The sections of a PC read through a PcView (pc_facts.h): its IRQ lines
// ("open"/"masked", owners from the BIOS's port table, else the usual
// owner of the line), its BIOS's ports, its upper memory with the empty
// 16 KB windows. `of` names the PC in the titles when it is not the one
// the program runs on ("VOLKA_MACHINE=pc"); empty for this PC.
std::string PcFactsText(const PcFacts& facts, std::string_view of);

// The owner a line usually has on an ISA PC: "timer", "keyboard",
// "cascade", "COM2/COM4", "COM1/COM3", "LPT2", "floppy", "LPT1",
// "real-time clock", "IRQ 2 on the bus", "", "", "PS/2 mouse",
// "coprocessor", "primary IDE", "secondary IDE".
std::string_view UsualIrqOwner(int irq);

}  // namespace volka::map
