// VOLKA_MACHINE to a machine: this computer's ports, the reference PC or a
// profile file.
#include <new>
#include <string_view>

#include "platform/linux/machine/machine.h"
#include "platform/linux/machine/profile_reader.h"
#include "platform/linux/machine/real_ports.h"
#include "platform/linux/machine/reference_pc.h"
#include "platform/linux/machine/simulated_ports.h"

namespace volka::gnulinux {
namespace {

// Stands in for the ports of a machine that could not be loaded; the start
// fault ends the run before any port is read.
class NoPorts final : public PortBackend {
 public:
  std::uint8_t In(std::uint16_t) override { return 0xFF; }
  void EnsureAccess() override {}
};

MachineProfile ReadSelected(std::string_view selector, const DosPersonality& defaults) {
  if (selector == "pc") {
    return ReadProfile(ReferencePcProfile(), CurrentDirectory(), defaults);
  }
  return ReadProfileFile(std::string(selector), defaults);
}

}  // namespace

Machine LoadMachine(const char* selector, const std::string& tempDir) {
  Machine machine;
  machine.dos.drives['C'] = tempDir;
  const std::string_view name = selector != nullptr ? selector : "";
  try {
    if (name.empty() || name == "host") {
      machine.ports = MakeRealPorts();
      return machine;
    }
    MachineProfile profile = ReadSelected(name, machine.dos);
    machine.ports = std::make_unique<SimulatedPorts>(profile.ports);
    machine.captured = std::move(profile.captured);
    machine.memory = std::move(profile.memory);
    machine.name = "VOLKA_MACHINE=" + Printable(name);
    machine.dos = std::move(profile.dos);
  } catch (const ProfileRefusal& refusal) {
    machine.startFault = Fault{refusal.number, refusal.location};
    machine.startProblem = refusal.problem;
  } catch (const Fault& fault) {
    machine.startFault = fault;
  } catch (const std::bad_alloc&) {
    machine.startFault = Fault{FaultNumber::OutOfMemory, 0};
    machine.startProblem = "out of memory";
  }
  if (machine.startFault) {
    std::string problem = "VOLKA_MACHINE=" + Printable(name);
    if (!machine.startProblem.empty()) problem += ": " + machine.startProblem;
    machine.startProblem = std::move(problem);
  }
  if (machine.startFault) machine.ports = std::make_unique<NoPorts>();
  return machine;
}

}  // namespace volka::gnulinux
