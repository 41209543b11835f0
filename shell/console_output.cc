#include "shell/console_output.h"

#include <array>
#include <cstring>
#include <string>

namespace volka {

void StdOut(Platform& dos, std::string_view text) {
  if (text.empty()) return;
  dos.WriteHandle(StdOutHandle, text);
}

namespace {

// Out of line: inlined into a caller whose lines are short, its copy would
// look to the compiler like a read past their end.
[[gnu::noinline]] void StdOutLongLine(Platform& dos, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  StdOut(dos, line);
}

}  // namespace

void StdOutLine(Platform& dos, std::string_view text) {
  // Survey lines are short: build them on the stack so a line costs no allocation.
  std::array<char, 128> buffer;
  if (text.size() + 2 > buffer.size()) return StdOutLongLine(dos, text);
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\r';
  buffer[text.size() + 1] = '\n';
  StdOut(dos, std::string_view(buffer.data(), text.size() + 2));
}

}  // namespace volka
