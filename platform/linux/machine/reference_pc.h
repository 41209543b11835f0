// The built-in reference PC (VOLKA_MACHINE=pc): the text of
// profiles/reference-pc.profile, compiled into the program.
#pragma once

#include <string_view>

namespace volka::gnulinux {

std::string_view ReferencePcProfile();

}  // namespace volka::gnulinux
