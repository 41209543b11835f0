// The entries into what a survey never runs: the help screen, the
// resident copy's installation and requests, the report's backup. A
// machine may hold only the survey's part of the program in memory at
// first (the DOS edition reads the rest from its own file when a command
// needs it), so the program reaches these only through BringInRest.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "shell/program.h"

namespace volka {

struct RestOfProgram {
  void (*showHelp)(Platform& dos);
  void (*installSampler)(Program& program);  // never returns
  void (*askResident)(Program& program, std::uint16_t command);
  void (*backUpReport)(Program& program);
};

// The machine brings the rest in, then the entries are callable. When it
// cannot (the file gone, a short read) this faults and nothing is done.
const RestOfProgram& BringInRest(Platform& dos);

}  // namespace volka
