// The facts of a described PC (VOLKA_MACHINE: the reference PC or a
// profile file) for the Linux volka-map: its ports from the profile's port
// space, its memory from its `bios`, `rom` and `ram` lines.
#pragma once

#include <string>

#include "map/pc_facts.h"
#include "platform/linux/machine/machine.h"

namespace volka::map {

class ProfilePcView final : public PcView {
 public:
  // A machine that LoadMachine loaded without a start fault.
  explicit ProfilePcView(gnulinux::Machine machine);

  bool Shows(PcPart part) const override;
  std::uint8_t PortIn(std::uint16_t port) override;
  // The BIOS's port table at 0040:0000, a ROM's signature and length byte
  // at its start and 00h in the rest of it and of a `ram` area; FFh
  // elsewhere.
  std::uint8_t Peek(std::uint32_t address) override;
  bool ReadsEmpty(std::uint32_t address, std::uint32_t bytes) override;

 private:
  gnulinux::Machine machine_;
};

// The facts sections (PcFactsText) of the PC that `selector`, the value of
// VOLKA_MACHINE, names, titled with it. Empty, with `problem` empty, when
// it names this computer (unset, empty, "host"): its ports and memory are
// not read here. Empty, with `problem` saying what is wrong
// ("VOLKA_MACHINE=my.profile: line 3: ..."), when the profile is refused.
std::string ProfileFactsText(const char* selector, std::string& problem);

}  // namespace volka::map
