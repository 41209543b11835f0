// The program ends its lines with CR LF, as DOS text does; what it writes
// to standard output on Linux ends them with LF, as Linux text does, so
// that grep's `$`, wc -l and the like see the lines they expect. Files the
// program makes (VOLKA.RPT) keep CR LF: DOS programs read them too.
#pragma once

#include <string>
#include <string_view>

namespace volka::gnulinux {

// `dos` with each CR LF as LF, into `text` (whose storage a caller keeps
// from write to write). A CR alone stays: on a DOS console it returns the
// cursor, and the program writes none to standard output.
inline std::string_view WithLinuxLineEnds(std::string_view dos, std::string& text) {
  if (dos.find('\r') == std::string_view::npos) return dos;
  text.clear();
  for (std::size_t i = 0; i < dos.size(); ++i) {
    if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
    text += dos[i];
  }
  return text;
}

}  // namespace volka::gnulinux
