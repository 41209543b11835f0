// Raising one of the program's numbered errors (101..119).
#pragma once

#include <cstdint>

#include "platform/fault.h"

namespace volka {

// Error numbers of the program; messages live with the handler.
namespace Error {
inline constexpr std::int16_t Help = 101;
inline constexpr std::int16_t OldDos = 102;
inline constexpr std::int16_t NameChanged = 103;
inline constexpr std::int16_t RepeatedOption = 104;
inline constexpr std::int16_t TooManyParameters = 105;
inline constexpr std::int16_t BackupFailed = 108;
inline constexpr std::int16_t IllegalNumber = 109;
inline constexpr std::int16_t PortOutOfRange = 110;
inline constexpr std::int16_t MissingParameters = 111;
inline constexpr std::int16_t BadInterval = 112;
inline constexpr std::int16_t AlreadyInstalled = 114;
inline constexpr std::int16_t NoSwapSpace = 115;
inline constexpr std::int16_t NotInMemoryUnload = 116;
inline constexpr std::int16_t NotInMemory = 117;
inline constexpr std::int16_t UnloadFailed = 118;  // base of exit code 18, never raised
inline constexpr std::int16_t TicksOutOfRange = 119;
}  // namespace Error

// Raise error `number`. Does not return: control passes to the handler,
// the same way as a fault of the machine's, at location 0.
[[noreturn]] inline void RaiseError(std::int16_t number) {
  RaiseFault(Fault{static_cast<std::uint8_t>(number), 0});
}

}  // namespace volka
