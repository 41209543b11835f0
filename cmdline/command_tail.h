// The command tail DOS keeps in the program's PSP.
#pragma once

#include <string>

#include "platform/platform.h"

namespace volka {

// The tail's bytes (PSP:0081h, as many as the length byte at PSP:0080h
// says, at most 127), without the blanks DOS keeps in front of them.
std::string CommandTail(Platform& dos);

}  // namespace volka
