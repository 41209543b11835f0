// Expanded memory as the space test sees it: the driver, its status and
// the free pages.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace volka {

// True when the INT 67h vector leads to a driver named "EMMXXXX0".
bool EmsDriverPresent(Platform& dos);
// True when INT 67h 40h reports the manager working.
bool EmsStatusOk(Platform& dos);
// Unallocated expanded memory in bytes; 0 without a working driver.
std::uint32_t EmsFreeBytes(Platform& dos);

}  // namespace volka
