// Test support (test_support/ holds what the tests share; this header and
// the method table it reads also serve the end-to-end tests, which do not
// link the program): the help screen, once for every test that checks it.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "probe/probe_methods.h"

namespace volka {

// As the program writes it, in CP437, without line ends: CR LF goes
// between lines, none after the last. The lines on the probe methods come
// from beside their table.
inline std::vector<std::string_view> HelpScreenLines() {
  std::vector<std::string_view> lines = {
      "Z&O Volkaport v1.2\xE1 - finds free ISA I/O ports",
      "",
      "Syntax: 'VOLKA <options>', where options (without / or -) are:",
      "",
      "- <port> [count] checks 'count' I/O ports starting from 'port'",
      "  'port' belongs to the [$0000..$03FF] range, 'count' default value is 16",
      "  Values are given in decimal, unless they begin with a '$' for hexadecimal",
      "- FREE shows the most probably unused I/O ports in the [$0200..$03FF] range",
      "- USED shows the most probably used I/O ports in the [$0200..$03FF] range",
      "- SAMPLE <ticks> <port> [count] install program as a TSR",
      "  'ticks' is the sampling frequency (one tick is 1/18.2s)",
      "- RESET reinitializes results got from TSR",
      "- REPORT dumps current results to VOLKA.RPT file",
      "  Previous file of same name is kept as VOLKA.BAK",
      "- STATUS shows current TSR status",
      "- UNLOAD tries and unloads program from memory",
      "",
  };
  lines.insert(lines.end(), std::begin(ProbeMethodHelp), std::end(ProbeMethodHelp));
  lines.push_back("");
  lines.push_back("It only reads ports, never writes them; a free verdict is a good guess,");
  lines.push_back("not a promise: check it against the manuals of the cards you have.");
  return lines;
}

// The one character past ASCII, the beta of the version (E1h in CP437), as
// the Linux console shows it.
inline constexpr std::string_view HelpScreenBeta = "\xE1";
inline constexpr std::string_view HelpScreenBetaInUtf8 = "\xC3\x9F";

// The whole screen as the program writes it.
inline std::string HelpScreenText() {
  std::string text;
  for (const std::string_view line : HelpScreenLines()) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

}  // namespace volka
