// UNLOAD in the resident copy: leave memory now, during the request, or
// say what keeps the copy there and go on as before.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/identity.h"
#include "shell/program.h"

namespace volka {

// The texts of an unload, also for a resident service that has to carry
// an unload out without the program (its image out of reach).
inline constexpr std::string_view UninstallingText = "Uninstalling ";
inline constexpr std::string_view UninstallingEnd = "...";
// The error line when a program loaded later holds a vector:
// Title + HeldVectorBefore + two hex digits + HeldVectorAfter.
inline constexpr std::string_view HeldVectorBefore = ": Not removed, INT ";
inline constexpr std::string_view HeldVectorAfter =
    "h is held by a program loaded later; unload it first!";

// Shows "Uninstalling Z&O Volkaport...". When nothing holds the copy, it
// ends at once, removed completely, with exit code 0; the requester gets
// its answer as it goes. When a program loaded later holds one of the
// copy's vectors, nothing is removed and nothing lost: the error line
// naming that vector, exit code 18 for the requester (CX), and the
// copy returns to go on sampling and answering, so that UNLOAD can be
// tried again once that program is gone.
void UnloadResident(Program& program);

}  // namespace volka
