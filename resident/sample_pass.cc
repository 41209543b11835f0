#include "resident/sample_pass.h"

#include "probe/probe.h"

namespace volka {

// Hot, as SurveyPorts: the code that runs once a port shares one page.
[[gnu::hot]] void SamplePass(Program& program) {
  const ResidentSettings& settings = program.resident.settings;
  PortState& state = program.resident.portState;
  const int last = settings.lastPort;
  for (int port = settings.firstPort; port <= last; ++port) {
    if (!PortState::Covers(port)) continue;
    std::int16_t first = 0, second = 0;
    ProbePort(program, static_cast<std::uint16_t>(port), first, second);
    std::int16_t& entry = state[port];
    if (PortLooksFree(program, first, second)) {
      if (entry == PortState::NotTested) entry = PortState::AlwaysFree;
    } else {
      entry = PortState::SeenInUse;
    }
  }
}

}  // namespace volka
