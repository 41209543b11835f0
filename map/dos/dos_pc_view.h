// The PC VMAP runs on, as the facts beside the map read it (pc_facts.h):
// its two interrupt mask registers, its BIOS data area and its upper
// memory, all read, nothing written.
#pragma once

#include <cstdint>

#include "map/pc_facts.h"

namespace volka::vmap {

class DosPcView final : public map::PcView {
 public:
  bool Shows(map::PcPart) const override { return true; }
  // `in` at 21h and A1h, the mask registers; any other port is not read
  // and gives FFh.
  std::uint8_t PortIn(std::uint16_t port) override;
  // A far read: segment address >> 4, offset its low four bits.
  std::uint8_t Peek(std::uint32_t address) override;
  // `repe scasb` with ES loaded for the range, a segment at a time.
  bool ReadsEmpty(std::uint32_t address, std::uint32_t bytes) override;
};

}  // namespace volka::vmap
