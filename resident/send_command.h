// The multiplex request (INT 2Fh) from a foreground copy to a resident copy.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace volka {

// Request numbers in BX.
namespace Command {
inline constexpr std::uint16_t PresenceCheck = 0;
inline constexpr std::uint16_t Report = 1;
inline constexpr std::uint16_t Reset = 2;
inline constexpr std::uint16_t Status = 3;
inline constexpr std::uint16_t Unload = 4;
}  // namespace Command

// Raises INT 2Fh with `command` in BX; `answer` receives the registers that
// came back. True when somebody answered: AX, DX and BX are not all as sent.
bool SendCommand(Platform& dos, std::uint16_t command, RegisterBlock& answer);
bool SendCommand(Platform& dos, std::uint16_t command);

}  // namespace volka
