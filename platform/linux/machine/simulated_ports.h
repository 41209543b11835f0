// A port space held in memory: what a machine profile describes, and the
// backend that answers reads from it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/machine/machine.h"

namespace volka::gnulinux {

// Ports from `first` to `last` (inclusive). One value: a fixed byte. Several
// values: successive reads of each port return them in turn, then start
// again; every port of the range keeps its own place in the cycle.
struct PortDefinition {
  std::uint16_t first;
  std::uint16_t last;
  std::vector<std::uint8_t> values;

  bool operator==(const PortDefinition&) const = default;
};

struct PortSpace {
  std::uint8_t floatingBus = 0xFF;  // what a port nobody answers reads as
  // As on an ISA bus: a port above 3FFh that no definition covers reads the
  // port at its low ten address bits.
  bool aliasing = true;
  std::vector<PortDefinition> definitions;  // no port in two of them
};

class SimulatedPorts final : public PortBackend {
 public:
  explicit SimulatedPorts(const PortSpace& space);

  // One table lookup; a cycle port also moves on by one place.
  std::uint8_t In(std::uint16_t port) override;
  void EnsureAccess() override {}

 private:
  struct Cycle {
    std::uint32_t firstValue;  // into values_
    std::uint32_t length;
    std::uint32_t position;
  };
  // A table entry below this is the port's fixed byte; from it on, the index
  // of the port's cycle plus this.
  static constexpr std::uint32_t FirstCycle = 0x100;

  // One entry per port of 0000h..03FFh, or of 0000h..FFFFh when a
  // definition lies above 03FFh; ports beyond it alias or float.
  std::vector<std::uint32_t> table_;
  std::uint8_t floatingBus_;
  bool aliasing_;
  std::vector<Cycle> cycles_;
  std::vector<std::uint8_t> values_;
};

}  // namespace volka::gnulinux
