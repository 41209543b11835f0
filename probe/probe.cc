#include "probe/probe.h"

namespace volka {

void ProbePort(Program& program, std::uint16_t port, std::int16_t& first, std::int16_t& second) {
  Platform& dos = program.dos;
  switch (program.resident.probeMethod) {
    case 0:
    case 1:
      first = dos.PortIn(port);
      // Not reduced to ten address bits: 03FFh reads 0400h as its neighbour.
      second = dos.PortIn(static_cast<std::uint16_t>(port + 1));
      return;
    default:
      first = dos.PortIn(port);
      second = dos.PortIn(port);
      return;
  }
}

std::int16_t PortLooksFree(const Program& program, std::int16_t first, std::int16_t second) {
  bool free = false;
  switch (program.resident.probeMethod) {
    case 0:
    case 2:
      free = first == 0xFF && second == 0xFF;
      break;
    default:
      free = first == second;
      break;
  }
  return free ? -1 : 0;
}

}  // namespace volka
