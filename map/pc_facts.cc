#include "map/pc_facts.h"

// Built for VMAP.EXE as well (freestanding, one segment): no stdio, no
// exceptions, no map.

namespace volka::map {

bool PcView::ReadsEmpty(std::uint32_t address, std::uint32_t bytes) {
  for (std::uint32_t at = address; at < address + bytes; ++at) {
    if (Peek(at) != 0xFF) return false;
  }
  return true;
}

namespace {

std::optional<IrqMasks> ReadMasks(PcView& pc, MasksUnknown& why) {
  if (!pc.Shows(PcPart::IrqMasks)) {
    why = MasksUnknown::NotShown;
    return std::nullopt;
  }
  // Reading a mask register has no side effect; nothing else at the
  // controllers is touched (a read of 20h/A0h depends on an OCW3 written
  // before it, and this program writes nothing).
  const IrqMasks masks{pc.PortIn(MasterMaskPort), pc.PortIn(SlaveMaskPort)};
  if (masks.master == 0x00 && masks.slave == 0x00) {
    why = MasksUnknown::AllOpen;
    return std::nullopt;
  }
  if (masks.master == 0xFF && masks.slave == 0xFF) {
    why = MasksUnknown::NoController;
    return std::nullopt;
  }
  return masks;
}

std::uint16_t PeekWord(PcView& pc, std::uint32_t address) {
  return static_cast<std::uint16_t>(pc.Peek(address) | pc.Peek(address + 1) << 8);
}

BiosPorts ReadBiosPorts(PcView& pc) {
  BiosPorts ports;
  for (std::uint32_t i = 0; i < ports.com.size(); ++i) {
    ports.com[i] = PeekWord(pc, BiosPortTable + 2 * i);
  }
  for (std::uint32_t i = 0; i < ports.lpt.size(); ++i) {
    ports.lpt[i] = PeekWord(pc, BiosPortTable + 8 + 2 * i);
  }
  return ports;
}

// An option ROM's length at `address`: its signature 55h AAh and a length
// byte in 512-byte units, rounded up to a 2 KB step and cut at the end of
// upper memory; 0 for none (a length byte of 0 is no ROM either).
std::uint32_t RomBytes(PcView& pc, std::uint32_t address) {
  if (pc.Peek(address) != 0x55 || pc.Peek(address + 1) != 0xAA) return 0;
  const std::uint32_t length = std::uint32_t{pc.Peek(address + 2)} * 512;
  const std::uint32_t rounded = (length + RomStep - 1) / RomStep * RomStep;
  return rounded < UpperEnd - address ? rounded : UpperEnd - address;
}

void Add(std::vector<UpperArea>& areas, UpperArea area) {
  // A ROM stays an area of its own, even beside another ROM.
  if (area.kind != UpperKind::Rom && !areas.empty() && areas.back().kind == area.kind) {
    areas.back().bytes += area.bytes;
    return;
  }
  areas.push_back(area);
}

std::vector<UpperArea> ReadUpper(PcView& pc) {
  std::vector<UpperArea> areas;
  std::uint32_t address = UpperFirst;
  while (address < UpperEnd) {
    if (const std::uint32_t rom = RomBytes(pc, address); rom != 0) {
      Add(areas, {address, rom, UpperKind::Rom});
      address += rom;
      continue;
    }
    const bool empty = pc.ReadsEmpty(address, RomStep);
    Add(areas, {address, RomStep, empty ? UpperKind::Empty : UpperKind::Answers});
    address += RomStep;
  }
  return areas;
}

}  // namespace

PcFacts ReadPcFacts(PcView& pc) {
  PcFacts facts;
  facts.masks = ReadMasks(pc, facts.masksUnknown);
  if (pc.Shows(PcPart::BiosData)) facts.bios = ReadBiosPorts(pc);
  if (pc.Shows(PcPart::UpperMemory)) facts.upper = ReadUpper(pc);
  return facts;
}

std::vector<std::uint32_t> EmptyWindows(const std::vector<UpperArea>& upper) {
  std::vector<std::uint32_t> windows;
  for (const UpperArea& area : upper) {
    if (area.kind != UpperKind::Empty) continue;
    const std::uint32_t end = area.first + area.bytes;
    for (std::uint32_t base = (area.first + WindowSize - 1) / WindowSize * WindowSize;
         base + WindowSize <= end; base += WindowSize) {
      windows.push_back(base);
    }
  }
  return windows;
}

}  // namespace volka::map
