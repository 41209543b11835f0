// A request wake of the resident copy: answer the foreground copy, then do
// the command's work.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka {

// For commands 0..4 the answer (AX, DX as sent, BX = AnswerCode) is set
// first; the requester gets it at the next sleep. Then 1 writes the report,
// 2 clears PortState over the sampled range, 3 shows the status and 4
// unloads (not returning). Any other number is left unanswered.
void ServeRequest(Program& program, std::uint16_t command);

}  // namespace volka
