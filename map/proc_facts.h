// What this Linux machine says of the IRQ lines, DMA channels and upper
// memory a card may take: the drivers' requests in /proc/interrupts and
// /proc/dma, the ranges in /proc/iomem. They are the running kernel's
// view: a device without a Linux driver (an ISA card often) asks for
// nothing, and a driver may ask for its line only while its device is
// open, so a line nobody asked for is not shown as free.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/facts_text.h"

namespace volka::map {

inline constexpr std::string_view ProcInterrupts = "/proc/interrupts";
inline constexpr std::string_view ProcDma = "/proc/dma";
inline constexpr std::string_view ProcIomem = "/proc/iomem";

enum class ProcFile { Interrupts, Dma, Iomem };

// The names of the drivers that requested each ISA line (IRQ 0..15),
// "ehci_hcd:usb1, snd_hda_intel:card0" as the kernel joins them; nullopt
// where none did.
using IrqRequests = std::array<std::optional<std::string>, 16>;

// Reads /proc/interrupts: a header of CPU names, then "N: counts... chip
// [hwirq-type] names" a line, and lines of other counters ("NMI:",
// "LOC:") that are no ISA line. Gives the number of the first line of
// another form, counted from 1, or nullopt.
std::optional<std::size_t> ReadInterrupts(std::string_view text, IrqRequests& requests);

// Whether `text`, the start of /proc/interrupts, already holds a whole line
// after the ISA lines: the rest (a big machine's many lines and CPUs) can
// be left unread.
bool PastIsaLines(std::string_view text);

// The names of the drivers that requested each DMA channel 0..7.
using DmaRequests = std::array<std::optional<std::string>, 8>;

// Reads /proc/dma, " N: name" a line.
std::optional<std::size_t> ReadDma(std::string_view text, DmaRequests& requests);

// Upper memory, C0000h..EFFFFh, as /proc/iomem has it.
struct UpperClaims {
  // The window whole, in address order: each range named by the innermost
  // entry that holds it, "claimed by nothing" where none does (a PCI bus's
  // window is no claim).
  std::vector<MemoryLine> lines;
  // The file listed ranges, but only as 0-0: shown to root only.
  bool hidden = false;
};

// Reads /proc/iomem: "start-end : name" in hexadecimal, indented by two
// blanks a level under the range that holds it.
std::optional<std::size_t> ReadIomem(std::string_view text, UpperClaims& claims);

// The section's title, "IRQs, from /proc/interrupts", `source` being the
// file's name as shown.
std::string ProcTitle(ProcFile file, std::string_view source);

// The section for `file` read whole as `text`: the table, or one line
// saying why it cannot tell (an empty file, a line of another form,
// addresses hidden). `usual` names a line's usual owner on an ISA PC,
// shown in parentheses where no driver requested it; null for none.
std::string ProcSectionText(ProcFile file, std::string_view text, std::string_view source,
                            std::string_view (*usual)(int) = nullptr);

}  // namespace volka::map
