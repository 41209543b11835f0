/*
 * Parses the command tail and words the messages, working on strings alone. ParseTail goes through
 * the tail once and gives up at the first word it cannot take, returning a message in place of the
 * options. Text that came from the user or the input goes through map::VisibleBytes before it
 * enters a message. The messages carry no line end, so the caller adds it.
 */
#include "map/dos/vmap_text.h"

#include "map/number_text.h"
#include "map/visible_text.h"

namespace volka::vmap {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The most characters of a refused line a message shows.
constexpr std::size_t ShownLine = 32;

}  // namespace

std::variant<VmapOptions, std::string> ParseTail(std::string_view tail) {
  VmapOptions options;
  std::size_t at = 0;
  while (at < tail.size()) {
    if (Blank(tail[at])) {
      ++at;
      continue;
    }
    if (tail[at] == '/') {
      // A '/' at the very end has no letter; the zero matches no switch, and the word is refused
      // as "/".
      const char letter = at + 1 < tail.size() ? tail[at + 1] : '\0';
      std::size_t end = at + 1;
      while (end < tail.size() && !Blank(tail[end]) && tail[end] != '/') ++end;
      const std::string_view word = tail.substr(at, end - at);
      // The length test keeps "/NO" from passing as "/N".
      if (word.size() == 2 && letter == '?') {
        options.help = true;
      } else if (word.size() == 2 && (letter == 'N' || letter == 'n')) {
        options.noFacts = true;
      } else {
        return "Invalid switch - " + map::VisibleBytes(word);
      }
      at = end;
      continue;
    }
    std::size_t end = at;
    while (end < tail.size() && !Blank(tail[end]) && tail[end] != '/') ++end;
    const std::string_view word = tail.substr(at, end - at);
    // A file name is never empty once stored, so a filled `file` means this is the second one.
    if (!options.file.empty()) return "Too many parameters - " + map::VisibleBytes(word);
    options.file = word;
    // `at` may now stand on a '/': in "SURVEY.TXT/n" the name ends there and the next turn reads
    // the switch.
    at = end;
  }
  return options;
}

const std::string_view HelpText =
    "VMAP - draws the map of the I/O ports that VOLKA surveyed\n"
    "\n"
    "VMAP [[drive:][path]file] [/N]\n"
    "\n"
    "  file  what VOLKA wrote: a survey, FREE, USED or VOLKA.RPT; without a\n"
    "        file, standard input:   VOLKA M2 $200 512 | VMAP\n"
    "  /N    without the facts of this PC (IRQ masks, BIOS ports, upper memory)\n"
    "\n"
    "A row shows 16 ports: . free  U used  ? not tested yet  - not in the input,\n"
    "and who usually lives there. Then the free blocks of 8, 16 and 32 ports.\n"
    "On the screen VMAP waits after each screenful: any key goes on, Esc or\n"
    "Ctrl-C stops. Exit code 0 mapped, 1 no port in the input, 2 an error.\n";

std::string FitLine(std::string_view line) {
  if (line.size() <= ScreenWidth) return std::string(line);
  // 76 characters and three dots make 79.
  return std::string(line.substr(0, ScreenWidth - 3)) + "...";
}

std::string NotFound(std::string_view name, unsigned dosError) {
  std::string text;
  switch (dosError) {
    case 2: text = "File not found"; break;
    // OpenToRead also gives 3, without asking DOS, for a name too long or with a zero in it.
    case 3: text = "Path not found"; break;
    case 4: text = "Too many open files"; break;
    case 5: text = "Access denied"; break;
    default:
      text = "Cannot read the file (DOS error ";
      map::AppendDecimal(text, dosError);
      text += ')';
  }
  return text + " - " + map::VisibleBytes(name);
}

std::string NotVolkasLine(std::string_view name, std::size_t number, std::string_view line) {
  // A line from a CR LF file may still carry its CR, which is not part of what the user should see
  // quoted.
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string text = "Not a line VOLKA writes - " + map::VisibleBytes(name) + ", line ";
  map::AppendDecimal(text, static_cast<unsigned>(number));
  text += ": \"";
  // Byte by byte, so that the shown part stays short however many bytes
  // need \xNN.
  std::string shown;
  std::size_t i = 0;
  // The length is tested before each byte, so an escape can pass the limit by a few characters but
  // is never cut in half. Forty bytes of 01h stop after 8, as 8 escapes of 4 characters make 32.
  for (; i < line.size() && shown.size() < ShownLine; ++i) shown += map::VisibleBytes(line.substr(i, 1));
  text += shown;
  // Bytes are left over only if the limit ended the loop.
  if (i < line.size()) text += "...";
  return text + '"';
}

}  // namespace volka::vmap
