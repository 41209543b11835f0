// The one-shot surveys: a port range, FREE and USED.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace volka {

enum class SurveyKind { AllPorts, FreePorts, UsedPorts };

// Probes every port of first..last once, in ascending order, and writes a
// verdict line to standard output for each port the kind reports.
void SurveyPorts(Program& program, std::int16_t method, std::int16_t firstPort,
                 std::int16_t lastPort, SurveyKind kind);

// "I/O port $0378 is probably NOT free ($3412)", CR LF, in one write.
void PrintPortVerdict(Program& program, std::int16_t port, std::int16_t first,
                      std::int16_t second);

}  // namespace volka
