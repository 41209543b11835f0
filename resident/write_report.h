// REPORT in the resident copy: PortState of the sampled range as a text
// file, and the same lines on the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/program.h"

namespace volka {

// Creates (or truncates) `fileName` in the current directory and writes one
// line per port of firstPort..lastPort, each to the file first and then to
// the screen. A failure to create or write faults; the file is closed
// whatever happens, and one whose write failed is removed, so that no cut
// report is left to pass for a whole one (the lines shown stay shown).
void WriteReport(Program& program, std::int16_t firstPort, std::int16_t lastPort,
                 std::string_view fileName);

}  // namespace volka
