// SAMPLE: check for a resident copy, choose the swap area, show the
// settings and go resident.
#pragma once

#include "shell/program.h"

namespace volka {

// Does not come back: the installing process ends when it goes resident and
// the resident copy lives on in ResidentLoop.
void InstallSampler(Program& program);

}  // namespace volka
