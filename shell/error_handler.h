// The single error handler: the help screen, one error line, the exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "shell/raise_error.h"

namespace volka {

// ExitCode for error (or fault) `number`: number - 100, low 8 bits.
constexpr std::uint8_t ExitCodeFor(int number) {
  return static_cast<std::uint8_t>((number - 100) & 0xFF);
}

// "Z&O Volkaport: <message>!" for any number but 101.
std::string ErrorLine(int number, std::uint32_t location);

// Writes the help screen (23 lines, no line end after the last).
void ShowHelp(Platform& dos);
// The same screen as one CP437 text, its lines parted by line feeds (0Ah)
// and none after the last, for a host that shows it elsewhere.
std::string HelpScreenAsText();

// Shows the help screen or the error line of `number` and ends the program
// with its exit code. A fault while it runs ends the program at once.
[[noreturn]] void HandleError(Platform& dos, int number, std::uint32_t location);

// What cut a piece of work short, as the handler shows it.
struct Failure {
  int number;              // a raised error's, or a platform fault's
  std::uint32_t location;  // a fault's; 0 for a raised error
};

// Runs `work`. A raised error, a platform fault or exhausted memory comes
// back as its Failure: the one rule for the run's handler and for the
// resident copy's answer to a request that failed. Anything else, such as
// the end of the program, passes through. The platform carries the
// failure back (CatchFault): what `work` holds besides memory, it must
// release itself.
template <typename Work>
[[nodiscard]] std::optional<Failure> CatchFailure(Work&& work) {
  if (const std::optional<Fault> fault = CatchFault(std::forward<Work>(work))) {
    return Failure{fault->number, fault->location};
  }
  return std::nullopt;
}

// Raises `failure` again, for work that released what it held.
[[noreturn]] inline void RaiseFailure(const Failure& failure) {
  RaiseFault(Fault{static_cast<std::uint8_t>(failure.number), failure.location});
}

}  // namespace volka
