// The program's two output channels: the screen console (help, errors,
// settings, status, report echo) and standard output (survey lines only).
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace volka {

inline void ScreenWrite(Platform& dos, std::string_view text) { dos.ScreenWrite(text); }
inline void ScreenEndLine(Platform& dos) { dos.ScreenEndLine(); }
// A screen line followed by its line end.
inline void ScreenLine(Platform& dos, std::string_view text) {
  dos.ScreenWrite(text);
  dos.ScreenEndLine();
}

// One write request to standard output; an empty text makes none. Inline:
// a survey writes a line a port.
inline void StdOut(Platform& dos, std::string_view text) {
  if (text.empty()) return;
  dos.WriteHandle(StdOutHandle, text);
}
// The text and CR LF, handed over as one write request.
void StdOutLine(Platform& dos, std::string_view text);

}  // namespace volka
