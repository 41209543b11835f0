#include "map/owners.h"

#include <charconv>

namespace volka::map {

namespace {

// The usual homes of the devices of an ISA PC. Sources:
// - IBM, Personal Computer AT Technical Reference (1984), the system's I/O
//   address map: the motherboard's blocks below 0100h, the fixed disk at
//   1F0h, the game port, the parallel and serial ports, the monochrome
//   (with its printer port at 3BCh), EGA and colour adapters, the diskette
//   controller;
// - Linux: the motherboard resources it requests at boot
//   (arch/x86/kernel/setup.c), the legacy serial ports COM1..COM4
//   (arch/x86/include/asm/serial.h), the addresses parport_pc probes
//   (3BCh, 378h, 278h), the base addresses the ne driver probes for an
//   NE2000 (300h, 280h, 320h, 340h, 360h, 380h; 20h ports each), the
//   legacy IDE channels (1F0h/3F6h, 170h/376h) and the floppy
//   controllers (3F0h, 370h);
// - Creative Labs, Sound Blaster hardware programming guide: the base
//   choices 220h, 240h, 260h, 280h (16 ports), the AdLib-compatible OPL at
//   388h, the MPU-401 at 330h.
// A card offers several bases; each is listed, as each can collide.
const PortRange ConventionTable[] = {
    {0x000, 0x01F, "DMA 1"},
    {0x020, 0x03F, "PIC 1"},
    {0x040, 0x05F, "timer"},
    {0x060, 0x06F, "keyboard"},
    {0x070, 0x07F, "RTC/NMI"},
    {0x080, 0x09F, "DMA pages"},
    {0x0A0, 0x0BF, "PIC 2"},
    {0x0C0, 0x0DF, "DMA 2"},
    {0x0F0, 0x0FF, "FPU"},
    {0x170, 0x177, "IDE 2"},
    {0x1F0, 0x1F7, "IDE 1"},
    {0x200, 0x207, "game port"},
    {0x220, 0x22F, "sound card"},
    {0x240, 0x24F, "sound card"},
    {0x260, 0x26F, "sound card"},
    {0x278, 0x27F, "LPT2"},
    {0x280, 0x28F, "sound card"},
    {0x280, 0x29F, "NE2000"},
    {0x2E8, 0x2EF, "COM4"},
    {0x2F8, 0x2FF, "COM2"},
    {0x300, 0x31F, "NE2000"},
    {0x320, 0x33F, "NE2000"},
    {0x330, 0x331, "MPU-401"},
    {0x340, 0x35F, "NE2000"},
    {0x360, 0x37F, "NE2000"},
    {0x370, 0x377, "floppy 2"},
    {0x376, 0x376, "IDE 2"},
    {0x378, 0x37F, "LPT1"},
    {0x380, 0x39F, "NE2000"},
    {0x388, 0x38B, "AdLib/OPL"},
    {0x3B0, 0x3BB, "MDA"},
    {0x3BC, 0x3BE, "LPT3"},
    {0x3C0, 0x3CF, "EGA/VGA"},
    {0x3D0, 0x3DF, "CGA/VGA"},
    {0x3E8, 0x3EF, "COM3"},
    {0x3F0, 0x3F7, "floppy"},
    {0x3F6, 0x3F6, "IDE 1"},
    {0x3F8, 0x3FF, "COM1"},
};

std::optional<int> Hex(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A claim's name as the map shows it: a driver's names are a few words at
// most, so a longer one is cut (at a whole UTF-8 character) and marked.
std::string ClaimName(std::string_view name) {
  if (name.size() <= MaxClaimName) return std::string(name);
  std::size_t end = MaxClaimName;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end)) + "...";
}

struct Entry {
  std::size_t depth = 0;
  PortRange range;
};

std::optional<Entry> ParseEntry(std::string_view line) {
  Entry entry;
  while (entry.depth < line.size() && line[entry.depth] == ' ') ++entry.depth;
  line.remove_prefix(entry.depth);
  const std::size_t dash = line.find('-');
  const std::size_t colon = line.find(" : ");
  if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon) {
    return std::nullopt;
  }
  const std::optional<int> first = Hex(line.substr(0, dash));
  const std::optional<int> last = Hex(line.substr(dash + 1, colon - dash - 1));
  if (!first || !last || *first > *last) return std::nullopt;
  entry.range = {*first, *last, ClaimName(line.substr(colon + 3))};
  return entry;
}

}  // namespace

std::span<const PortRange> Conventions() { return ConventionTable; }

std::optional<std::size_t> ReadIoports(std::string_view text, Claims& claims) {
  std::vector<Entry> entries;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::optional<Entry> entry = ParseEntry(line);
    if (!entry) return number;
    entries.push_back(std::move(*entry));
  }
  bool shown = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PortRange& range = entries[i].range;
    if (range.first == 0 && range.last == 0) continue;  // an address hidden from this user
    shown = true;
    const bool holdsOthers = i + 1 < entries.size() && entries[i + 1].depth > entries[i].depth;
    if (holdsOthers || range.name.starts_with("PCI Bus ")) continue;
    claims.ranges.push_back(range);
  }
  claims.hidden = !entries.empty() && !shown;
  return std::nullopt;
}

}  // namespace volka::map
