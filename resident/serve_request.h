// A request wake of the resident copy: answer the foreground copy, then do
// the command's work.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka {

// What the resident copy does once a request is served.
enum class NextStep { Sleep, Unload };

// For commands 0..4 the answer (AX, DX as sent, BX = AnswerCode) is set
// first; the requester gets it at the next sleep. Then 1 writes the report,
// 2 clears PortState over the sampled range and 3 shows the status. 4 has
// no work here and returns Unload: the caller unloads next, outside the
// request's fault handling, so that a failure while unloading ends the
// copy. Any other number is left unanswered.
[[nodiscard]] NextStep ServeRequest(Program& program, std::uint16_t command);

}  // namespace volka
