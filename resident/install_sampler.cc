#include "resident/install_sampler.h"

#include <span>

#include "shell/identity.h"

namespace volka {

void InstallSampler(Program& program) {
  // Placeholder until the resident sampler lands: asks the service, which
  // refuses with a fault where it is not offered yet.
  program.dos.GoResident("C:\\~VOLKA.TMP", std::as_bytes(std::span(&program.resident, 1)));
}

}  // namespace volka
