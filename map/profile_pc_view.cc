/*
 * Lets the fact reader work on a described PC as if it read the hardware. ProfileFactsText loads
 * the machine, wraps it in a ProfilePcView and hands that to ReadPcFacts, whose result becomes the
 * text. Port reads go to the machine's port space; memory reads are made up from its port table
 * and upper memory areas, with FFh where neither answers.
 */
#include "map/profile_pc_view.h"

#include <string_view>
#include <utility>

#include "map/facts_text.h"

namespace volka::map {

namespace {

constexpr std::uint32_t BiosTableBytes = 14;

bool Overlap(std::uint32_t first, std::uint32_t bytes, std::uint32_t otherFirst,
             std::uint32_t otherBytes) {
  // Half-open ranges: C0000h with 800h bytes does not overlap an area that starts at C0800h.
  return first < otherFirst + otherBytes && otherFirst < first + bytes;
}

}  // namespace

ProfilePcView::ProfilePcView(gnulinux::Machine machine) : machine_(std::move(machine)) {}

bool ProfilePcView::Shows(PcPart part) const {
  switch (part) {
    case PcPart::IrqMasks: {
      // A capture that read other ports has nothing to say of the masks.
      if (machine_.captured.empty()) return true;
      const auto Captured = [&](std::uint16_t port) {
        for (const auto& [first, last] : machine_.captured) {
          if (port >= first && port <= last) return true;
        }
        return false;
      };
      // Both masks must be captured: a capture of 20h-3Fh alone has 21h but not A1h, so the masks
      // stay unshown.
      return Captured(MasterMaskPort) && Captured(SlaveMaskPort);
    }
    case PcPart::BiosData:
      return machine_.memory.biosPorts.has_value();
    case PcPart::UpperMemory:
      return !machine_.memory.upperMemory.empty();
  }
  return false;
}

std::uint8_t ProfilePcView::PortIn(std::uint16_t port) { return machine_.ports->Read(port); }

std::uint8_t ProfilePcView::Peek(std::uint32_t address) {
  const gnulinux::PcMemory& memory = machine_.memory;
  if (memory.biosPorts && address >= BiosPortTable && address < BiosPortTable + BiosTableBytes) {
    const std::uint32_t offset = address - BiosPortTable;
    const std::uint16_t port = (*memory.biosPorts)[offset / 2];
    // Low byte first: port 03F8h reads F8h at offset 0 and 03h at offset 1.
    return static_cast<std::uint8_t>(offset % 2 == 0 ? port : port >> 8);
  }
  for (const gnulinux::UpperMemoryArea& area : memory.upperMemory) {
    if (address < area.first || address >= area.first + area.bytes) continue;
    if (area.rom) {
      const std::uint32_t offset = address - area.first;
      if (offset == 0) return 0x55;
      if (offset == 1) return 0xAA;
      // The length counts 512-byte units: a 32 KB ROM gives 32768 / 512 = 64, or 40h.
      if (offset == 2) return static_cast<std::uint8_t>(area.bytes / 512);
    }
    return 0x00;
  }
  return 0xFF;
}

bool ProfilePcView::ReadsEmpty(std::uint32_t address, std::uint32_t bytes) {
  const gnulinux::PcMemory& memory = machine_.memory;
  if (memory.biosPorts && Overlap(address, bytes, BiosPortTable, BiosTableBytes)) {
    return PcView::ReadsEmpty(address, bytes);
  }
  for (const gnulinux::UpperMemoryArea& area : memory.upperMemory) {
    if (Overlap(address, bytes, area.first, area.bytes)) return false;
  }
  return true;
}

std::string ProfileFactsText(const char* selector, std::string& problem) {
  problem.clear();
  // A null pointer must not reach string_view's constructor; it counts as empty and returns before
  // LoadMachine.
  const std::string_view name = selector != nullptr ? selector : "";
  if (name.empty() || name == "host") return {};
  gnulinux::Machine machine = gnulinux::LoadMachine(selector, "/tmp");
  if (machine.startFault) {
    problem = machine.startProblem;
    return {};
  }
  // Copied first, because the next line moves the machine away.
  const std::string of = machine.name;
  ProfilePcView pc(std::move(machine));
  return PcFactsText(ReadPcFacts(pc), of);
}

}  // namespace volka::map
