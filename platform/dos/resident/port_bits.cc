/*
 * Clips the sampled range to the port table and converts its entries to and from bits counted from
 * the range's first port, so packing and unpacking need the same range.
 */
#include "platform/dos/resident/port_bits.h"

#include <algorithm>

#include "platform/dos/kernel/kernel_state.h"

namespace volka::dos {

namespace {

// Eight ports share a free byte and the used byte after it: i = 10 is bit 04h of bytes 2 and 3.
constexpr std::uint8_t Bit(std::uint16_t i) { return static_cast<std::uint8_t>(1u << (i % 8)); }
constexpr std::uint16_t FreeByte(std::uint16_t i) { return static_cast<std::uint16_t>(i / 8 * 2); }
constexpr std::uint16_t UsedByte(std::uint16_t i) { return static_cast<std::uint16_t>(i / 8 * 2 + 1); }

}  // namespace

SampledPorts PortsInTable(const ResidentSettings& settings) {
  const int first = std::max<int>(settings.firstPort, 0);
  const int last = std::min<int>(settings.lastPort, PortState::Size - 1);
  // Ports -4 to -1 give first 0 and last -1, so the count is 0.
  if (last < first) return {};
  return {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last - first + 1)};
}

void PackPortBits(const PortState& state, SampledPorts ports, std::uint8_t* bits) {
  // The loop only sets bits, so stale ones must go first.
  std::fill_n(bits, PortBitsBytes(ports.count), std::uint8_t{0});
  for (std::uint16_t i = 0; i < ports.count; ++i) {
    const std::int16_t entry = state[ports.first + i];
    if (entry == PortState::SeenInUse) bits[UsedByte(i)] |= Bit(i);
    if (entry == PortState::AlwaysFree) bits[FreeByte(i)] |= Bit(i);
  }
}

void UnpackPortBits(const std::uint8_t* bits, SampledPorts ports, PortState& state) {
  for (std::uint16_t i = 0; i < ports.count; ++i) {
    std::int16_t entry = PortState::NotTested;
    if ((bits[FreeByte(i)] & Bit(i)) != 0) entry = PortState::AlwaysFree;
    // Tested last, so that use wins when both bits are set.
    if ((bits[UsedByte(i)] & Bit(i)) != 0) entry = PortState::SeenInUse;
    state[ports.first + i] = entry;
  }
}

}  // namespace volka::dos
