// The single error handler: the help screen, one error line, the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace volka {

// ExitCode for error (or fault) `number`: number - 100, low 8 bits.
constexpr std::uint8_t ExitCodeFor(int number) {
  return static_cast<std::uint8_t>((number - 100) & 0xFF);
}

// "Z&O Volkaport: <message>!" for any number but 101.
std::string ErrorLine(int number, std::uint32_t location);

// Writes the help screen (23 lines, no line end after the last).
void ShowHelp(Platform& dos);

// Shows the help screen or the error line of `number` and ends the program
// with its exit code. A fault while it runs ends the program at once.
[[noreturn]] void HandleError(Platform& dos, int number, std::uint32_t location);

}  // namespace volka
