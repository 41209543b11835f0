// The command line as a job: help, method prefix, command and its numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/program.h"

namespace volka {

// The help words, as a "|"-separated list.
inline constexpr std::string_view HelpWords = "?|H|HELP|SOS";

// Fills program.job, as a fresh Program holds it, from the command tail.
// Every fault of the line is raised as its numbered error; for REPORT the
// old report file becomes its backup here.
void ParseCommandLine(Program& program);

// REPORT's work at the command line: the report file there is kept under
// the backup name (error 105 when it cannot be). Reached through
// BringInRest (shell/rest_of_program.h).
void BackUpReportFile(Program& program);

}  // namespace volka
