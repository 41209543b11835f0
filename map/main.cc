// volka-map: reads volka's lines, prints the map of the ports they name.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "map/options.h"
#include "map/owners.h"
#include "map/port_map.h"
#include "map/render.h"
#include "map/visible_text.h"

namespace {

using namespace volka::map;

// The value 1 has two uses: no port in any input, or an empty list under --blocks. ExitRefused
// also covers failed writes to standard output.
constexpr int ExitMapped = 0, ExitNoPort = 1, ExitNoBlock = 1, ExitRefused = 2;

// Gives back ExitRefused so that main can report and leave in one `return Fail(...)`; ReadClaims
// drops the value and returns false instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "volka-map: %s\n", message.c_str());
  return ExitRefused;
}

// Hands the whole of a file, or of standard input for "-", to `take` in
// pieces, until it says no more; false with errno set when the file cannot
// be read.
template <typename Take>
bool ReadAll(const std::string& name, Take take) {
  // Standard input is borrowed: it is not opened here, so it is not closed below either.
  std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t n;
  // A false from `take` ends the loop but is no read error, so ReadAll still returns true; the
  // caller has to remember its own refusal.
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && take(std::string_view(buffer, n))) {
  }
  const bool failed = std::ferror(file) != 0;
  // fclose may change errno, so the value is kept across it for the caller's message.
  const int error = errno;
  if (file != stdin) std::fclose(file);
  errno = error;
  return !failed;
}

// Appends to `text` and never stops early. The claims are read this way because LineOf needs the
// whole text to quote a bad line.
bool ReadAll(const std::string& name, std::string& text) {
  return ReadAll(name, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
}

std::string DisplayName(const std::string& name) {
  return name == "-" ? "standard input" : VisibleName(name);
}

// A refused line as a message can show it: byte for byte, cut after 60
// bytes.
std::string Shown(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);  // its line end
  // The cut is made on the raw bytes, before VisibleBytes, so it cannot split whatever stands in
  // for a byte. A line of 61 bytes gives its first 60 and "...".
  const std::string shown = VisibleBytes(line.substr(0, 60));
  return line.size() > 60 ? shown + "..." : shown;
}

// Line `number` of `text`.
std::string_view LineOf(std::string_view text, std::size_t number) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < number; ++i) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// The claims, and what the legend says of them; false after a message.
bool ReadClaims(const Options& options, Claims& claims, std::string& note) {
  std::string text;
  if (!ReadAll(options.ioports, text)) {
    // Only the default file may be absent, and the map is then drawn without claims. A file named
    // with --ioports must exist, and errors other than ENOENT are fatal for both.
    if (!options.ioportsGiven && errno == ENOENT) {
      note = "no driver claims: there is no " + DisplayName(options.ioports);
      return true;
    }
    Fail(DisplayName(options.ioports) + ": " + std::strerror(errno));
    return false;
  }
  if (const auto bad = ReadIoports(text, claims)) {
    Fail(DisplayName(options.ioports) + ":" + std::to_string(*bad) +
         ": not a line of /proc/ioports: \"" + Shown(LineOf(text, *bad)) + "\"");
    return false;
  }
  const std::string from = DisplayName(options.ioports);
  // Tested before the empty case, because hidden claims leave `ranges` empty too.
  if (claims.hidden) {
    note = "no driver claims: " + from + " shows their addresses to root only";
  } else if (claims.ranges.empty()) {
    note = "no driver claims in " + from;
  } else {
    note = "[name] a range a kernel driver claimed, from " + from;
  }
  return true;
}

// NO_COLOR counts as soon as it is set, even to nothing; an unset TERM does not turn colour off.
bool Colour() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr &&
         !(term != nullptr && std::string_view(term) == "dumb");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto parsed = ParseOptions(arguments);
  if (const std::string* problem = std::get_if<std::string>(&parsed)) {
    Fail(*problem + "\nTry 'volka-map --help' for more information.");
    return ExitRefused;
  }
  Options options = std::get<Options>(parsed);
  if (options.help) {
    std::fwrite(HelpText.data(), 1, HelpText.size(), stdout);
    return std::fflush(stdout) == 0 ? ExitMapped : Fail(std::strerror(errno));
  }
  if (options.version) {
    std::printf("volka-map %s\n", VOLKA_VERSION);
    return std::fflush(stdout) == 0 ? ExitMapped : Fail(std::strerror(errno));
  }
  if (options.inputs.empty()) options.inputs.emplace_back("-");

  const auto map = std::make_unique<PortMap>();
  for (const std::string& input : options.inputs) {
    // A reader for each input: line numbers start again, and an unended last line is not joined to
    // the next file. The map is shared, so reports from several files combine.
    LineReader reader(*map);
    bool refused = false;
    const bool read = ReadAll(input, [&](std::string_view piece) {
      refused = !reader.Feed(piece);
      return !refused;
    });
    if (!read) return Fail(DisplayName(input) + ": " + std::strerror(errno));
    // Finish is skipped after a refusal, when the reader still holds the refused line that the
    // message quotes.
    if (refused || !reader.Finish()) {
      return Fail(DisplayName(input) + ":" + std::to_string(reader.Line()) +
                  ": not a line volka writes: \"" + Shown(reader.Refused()) + "\"");
    }
  }
  if (map->Empty()) {
    std::fprintf(stderr, "volka-map: no port in the input\n");
    return ExitNoPort;
  }
  // Leaves before the claims are read, so --ioports has no effect on this list.
  if (options.blocks) {
    const std::string list = FreeBlockList(*map, options.sizes);
    if (std::fwrite(list.data(), 1, list.size(), stdout) != list.size() ||
        std::fflush(stdout) != 0) {
      return Fail(std::string("standard output: ") + std::strerror(errno));
    }
    return list.empty() ? ExitNoBlock : ExitMapped;
  }
  Claims claims;
  std::string note;
  if (!ReadClaims(options, claims, note)) return ExitRefused;

  const bool colour = Colour();
  const std::string text = GridText(*map, Conventions(), claims.ranges, colour) + '\n' +
                           LegendText(note, colour) + '\n' + FreeBlocksText(*map, options.sizes);
  // The flush brings out errors that buffering would hide until exit, when the status could no
  // longer tell of them.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return Fail(std::string("standard output: ") + std::strerror(errno));
  }
  return ExitMapped;
}
