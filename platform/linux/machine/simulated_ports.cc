/*
 * Flattens a port space into a table when it is built, so that a read needs no search through the
 * definitions. In returns a fixed byte straight from the entry or steps the cycle it names, so the
 * order of reads matters for cycle ports.
 */
#include "platform/linux/machine/simulated_ports.h"

#include <algorithm>

namespace volka::gnulinux {
namespace {

constexpr std::uint32_t PortCount = 0x10000;
constexpr std::uint32_t TenBitPorts = 0x400;

}  // namespace

SimulatedPorts::SimulatedPorts(const PortSpace& space)
    : floatingBus_(space.floatingBus), aliasing_(space.aliasing) {
  // Most machines define nothing above 03FFh: their table stays small, which
  // keeps the start of a run cheap.
  const bool highPorts =
      std::any_of(space.definitions.begin(), space.definitions.end(),
                  [](const PortDefinition& definition) { return definition.last >= TenBitPorts; });
  table_.assign(highPorts ? PortCount : TenBitPorts, floatingBus_);
  std::vector<bool> defined(table_.size(), false);
  for (const PortDefinition& definition : space.definitions) {
    // Without values the ports stay undefined: they float or alias.
    if (definition.values.empty()) continue;
    const auto firstValue = static_cast<std::uint32_t>(values_.size());
    if (definition.values.size() > 1) {
      values_.insert(values_.end(), definition.values.begin(), definition.values.end());
    }
    // The counter is wider than a port, so a range ending at FFFFh terminates.
    for (std::uint32_t port = definition.first; port <= definition.last; ++port) {
      defined[port] = true;
      if (definition.values.size() == 1) {
        table_[port] = definition.values.front();
        continue;
      }
      // For "cycle 40-42 12 34" three cycles share one stored pair of values.
      table_[port] = FirstCycle + static_cast<std::uint32_t>(cycles_.size());
      cycles_.push_back({firstValue, static_cast<std::uint32_t>(definition.values.size()), 0});
    }
  }
  // An alias shares its entry, and so the place of its cycle: it is the
  // same register.
  if (aliasing_) {
    // Runs after all definitions are placed: an undefined 7F8h copies the final entry of 3F8h.
    for (std::uint32_t port = TenBitPorts; port < table_.size(); ++port) {
      if (!defined[port]) table_[port] = table_[port % TenBitPorts];
    }
  }
}

std::uint8_t SimulatedPorts::In(std::uint16_t port) {
  std::uint32_t entry = floatingBus_;
  // Fails only with the small table, whose aliases are resolved here.
  if (port < table_.size()) {
    entry = table_[port];
  } else if (aliasing_) {
    entry = table_[port % TenBitPorts];
  }
  if (entry < FirstCycle) return static_cast<std::uint8_t>(entry);
  Cycle& cycle = cycles_[entry - FirstCycle];
  const std::uint8_t value = values_[cycle.firstValue + cycle.position];
  cycle.position = cycle.position + 1 == cycle.length ? 0 : cycle.position + 1;
  return value;
}

}  // namespace volka::gnulinux
