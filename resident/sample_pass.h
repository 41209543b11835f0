// One timer wake of the resident copy: probe the sampled range and fold
// each verdict into PortState.
#pragma once

#include "shell/program.h"

namespace volka {

// Never tested becomes free or in use; free becomes in use at the first
// used verdict; in use stays in use. Port reads only: no DOS call, no
// output, no allocation.
void SamplePass(Program& program);

}  // namespace volka
