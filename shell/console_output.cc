#include "shell/console_output.h"

#include <array>
#include <cstring>
#include <string>

namespace volka {

void StdOutLine(Platform& dos, std::string_view text) {
  // Survey lines are short: build them on the stack so a line costs no allocation.
  std::array<char, 128> buffer;
  if (text.size() + 2 <= buffer.size()) {
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = '\r';
    buffer[text.size() + 1] = '\n';
    StdOut(dos, std::string_view(buffer.data(), text.size() + 2));
    return;
  }
  std::string line(text);
  line += "\r\n";
  StdOut(dos, line);
}

}  // namespace volka
