// Outside text as volka-map prints it: file names, the names drivers gave
// their ranges, the arguments it refuses and the lines it refuses all
// come from elsewhere, and none may put a control byte on the terminal
// (an escape sequence can move the cursor, retitle the window or answer
// back on the terminal's input). Such a byte is shown as \xNN instead.
#pragma once

#include <string>
#include <string_view>

namespace volka::map {

// A name: printable UTF-8 as it is; a control byte (00-1F, 7F), a C1
// control character (U+0080..U+009F) and every byte that is not part of
// valid UTF-8 as \xNN.
std::string VisibleName(std::string_view name);

// A line shown byte for byte, for a reader who must see what was wrong
// with it: printable ASCII as it is, every other byte as \xNN.
std::string VisibleBytes(std::string_view line);

}  // namespace volka::map
