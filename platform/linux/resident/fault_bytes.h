// A fault as it travels between processes: its number (0: no fault) and
// its location, a u32 little-endian; 5 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/fault.h"

namespace volka::gnulinux {

inline constexpr std::size_t FaultBytesSize = 5;

inline void EncodeFault(const std::optional<Fault>& fault, std::span<std::uint8_t, FaultBytesSize> out) {
  const std::uint32_t location = fault ? fault->location : 0;
  out[0] = fault ? fault->number : 0;
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<std::uint8_t>(location >> (8 * i));
}

inline std::optional<Fault> DecodeFault(std::span<const std::uint8_t, FaultBytesSize> bytes) {
  if (bytes[0] == 0) return std::nullopt;
  std::uint32_t location = 0;
  for (int i = 0; i < 4; ++i) location |= std::uint32_t{bytes[1 + i]} << (8 * i);
  return Fault{bytes[0], location};
}

}  // namespace volka::gnulinux
