/*
 * Turns the command line of volka-capture into a checked port range and read count, or into a
 * request for help, version or usage. One pass over the arguments handles the options and sets the
 * other words aside; these are read as FIRST and COUNT only afterwards, so options may stand
 * before, between or after them. The first mistake, help or version met in that pass returns at
 * once. Nothing is printed here: a refusal carries its words back to the caller.
 */
#include "capture/capture_options.h"

#include <optional>
#include <utility>

#include "cmdline/parse_number.h"
#include "platform/linux/services/dos_memory.h"
#include "textutil/fold_upper.h"

namespace volka::capture {

// The ranges and defaults in this text are written out by hand, so they must change together with
// CaptureOptions, MaxReads and the count of 16 in ParseCaptureArguments.
const std::string_view CaptureHelp =
    "usage: volka-capture [--reads N] [FIRST [COUNT]]\n"
    "\n"
    "Reads COUNT I/O ports from FIRST, each N times in a row, and writes a\n"
    "machine profile of what they read on standard output, for\n"
    "VOLKA_MACHINE=<file> volka. The range is 0200h..03FFh unless given;\n"
    "COUNT is 16 unless given, or the ports left up to 03FFh. A range that\n"
    "reaches 03FFh also reads 0400h. Numbers are decimal, $3F8 or 0x3F8.\n"
    "Ports are only read, never written; reading this computer's needs root.\n"
    "With VOLKA_MACHINE=pc or =<file>, reads that simulated machine instead.\n"
    "\n"
    "  --reads N   reads of each port, 1..256 (default 8)\n"
    "  -h, --help  this text\n"
    "  --version   the package's name and version\n";

namespace {

// 1024, one past the last port a range may hold. Taking FIRST from it gives the ports left: 8 from
// 3F8h.
constexpr unsigned PortsBelowNeighbour = LastIsaPort + 1;

// A number as volka reads it: the host's translation of the argument
// (0x3F8 becomes $3F8), then the program's folding and number syntax.
std::optional<std::int32_t> VolkaNumber(const std::string& argument) {
  // Refused before the translation, so an empty word never reaches the parser.
  if (argument.empty()) return std::nullopt;
  const std::string tail = gnulinux::CommandTail({argument});
  std::int32_t value = 0;
  // The tail's first character stands before the number and is dropped. Folding makes $3f8 the
  // same as $3F8.
  if (!ParseNumber(FoldUpper(std::string_view(tail).substr(1)), value)) return std::nullopt;
  return value;
}

ParsedArguments Usage(std::string problem) {
  ParsedArguments parsed;
  parsed.action = ParsedArguments::Action::Usage;
  parsed.problem = std::move(problem);
  return parsed;
}

}  // namespace

ParsedArguments ParseCaptureArguments(const std::vector<std::string>& arguments) {
  ParsedArguments parsed;
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") return ParsedArguments{ParsedArguments::Action::Help, {}, {}};
    if (argument == "--version") return ParsedArguments{ParsedArguments::Action::Version, {}, {}};
    // Only these two spellings match; --reads4 falls through to the unknown options.
    if (argument == "--reads" || argument.starts_with("--reads=")) {
      std::string word;
      if (argument == "--reads") {
        // The next word is taken as the number whatever it looks like, even if it starts with a
        // dash.
        if (++i == arguments.size()) return Usage("--reads needs a number");
        word = arguments[i];
      } else {
        // 8 is the length of "--reads=". With nothing after it the word is empty and refused as no
        // number.
        word = argument.substr(8);
      }
      const auto reads = VolkaNumber(word);
      if (!reads) return Usage("--reads " + word + ": not a number");
      if (!InRange(*reads, 1, MaxReads))
        return Usage("--reads " + word + ": not in 1.." + std::to_string(MaxReads));
      // A repeated --reads overwrites the earlier one, so the last counts.
      parsed.options.reads = *reads;
    } else if (argument.starts_with("--")) {
      return Usage("unknown option " + argument);
    } else {
      // A word with a single dash, such as -1, lands here too and is refused later as not a
      // number.
      numbers.push_back(argument);
    }
  }
  if (numbers.size() > 2) return Usage("too many arguments: " + numbers[2]);
  // Without numbers the defaults of CaptureOptions stand, 200h..3FFh.
  if (numbers.empty()) return parsed;

  const auto first = VolkaNumber(numbers[0]);
  if (!first) return Usage(numbers[0] + ": not a number");
  if (!InRange(*first, 0, LastIsaPort))
    return Usage("FIRST " + numbers[0] + ": not a port of 0..1023");
  std::int32_t count = 16;
  if (numbers.size() == 2) {
    const auto given = VolkaNumber(numbers[1]);
    if (!given) return Usage(numbers[1] + ": not a number");
    count = *given;
    if (count == 0) return Usage("COUNT 0: no port to read");
    // A count that was given is refused when it is too long, not shortened: from 3FFh only 1 fits,
    // so 2 fails.
    if (!InRange(count, 1, static_cast<std::int32_t>(PortsBelowNeighbour - *first))) {
      return Usage("COUNT " + numbers[1] + ": the range passes 03FFh");
    }
  } else if (*first + count > static_cast<std::int32_t>(PortsBelowNeighbour)) {
    // Only the default count is cut to fit: 3F8h is 1016, and 1016 + 16 passes 1024, so 8 remain.
    count = static_cast<std::int32_t>(PortsBelowNeighbour) - *first;
  }
  parsed.options.first = static_cast<std::uint16_t>(*first);
  // The last port is part of the range: 300h with 16 ports ends at 30Fh.
  parsed.options.last = static_cast<std::uint16_t>(*first + count - 1);
  return parsed;
}

}  // namespace volka::capture
