// Test support (test_support/ holds what the unit tests share): run the
// whole program on a test double.
#pragma once

#include <string>

#include "platform/double/test_double.h"
#include "shell/run_program.h"

namespace volka {

// Runs the program with `tail` as its command tail (a leading blank is
// added, as DOS keeps it) and returns its exit code.
inline int RunWithTail(TestDouble& dos, const std::string& tail) {
  dos.SetCommandTail(" " + tail);
  try {
    RunProgram(dos);
  } catch (const TestDouble::Ended& end) {
    return end.exitCode;
  }
}

}  // namespace volka
