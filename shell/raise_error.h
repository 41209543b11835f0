// Raising one of the program's numbered errors (101..119).
#pragma once

#include <cstdint>

#include "platform/fault.h"

namespace volka {

// Error numbers of the program, each once: the constants and the table the
// manuals are held to come from this list; messages live with the handler.
// UnloadFailed is the base of exit code 18 and never raised.
#define VOLKA_ERROR_NUMBERS(X) \
  X(Help, 101)                 \
  X(OldDos, 102)               \
  X(NameChanged, 103)          \
  X(RepeatedOption, 104)       \
  X(TooManyParameters, 105)    \
  X(BackupFailed, 108)         \
  X(IllegalNumber, 109)        \
  X(PortOutOfRange, 110)       \
  X(MissingParameters, 111)    \
  X(BadInterval, 112)          \
  X(AlreadyInstalled, 114)     \
  X(NoSwapSpace, 115)          \
  X(NotInMemoryUnload, 116)    \
  X(NotInMemory, 117)          \
  X(UnloadFailed, 118)         \
  X(TicksOutOfRange, 119)

namespace Error {
#define VOLKA_ERROR_CONSTANT(name, number) inline constexpr std::int16_t name = number;
VOLKA_ERROR_NUMBERS(VOLKA_ERROR_CONSTANT)
#undef VOLKA_ERROR_CONSTANT

inline constexpr std::int16_t All[] = {
#define VOLKA_ERROR_ENTRY(name, number) number,
    VOLKA_ERROR_NUMBERS(VOLKA_ERROR_ENTRY)
#undef VOLKA_ERROR_ENTRY
};
}  // namespace Error

// Raise error `number`. Does not return: control passes to the handler,
// the same way as a fault of the machine's, at location 0.
[[noreturn]] inline void RaiseError(std::int16_t number) {
  RaiseFault(Fault{static_cast<std::uint8_t>(number), 0});
}

}  // namespace volka
