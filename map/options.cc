/*
 * Turns the command line into an Options value, or into the message that says what is wrong with
 * it, and decides whose facts follow the map. ParseOptions walks the arguments once from the left
 * and writes over the defaults, so the last of a repeated option wins; the first mistake ends the
 * walk, even after --help. WhichFacts takes the finished Options, as its default depends on the
 * whole list of inputs.
 */
#include "map/options.h"

#include <charconv>
#include <optional>

#include "map/visible_text.h"

namespace volka::map {

// The extern declaration in options.h gives this constant external linkage; a namespace-scope
// const would otherwise be local to this file.
const std::string_view HelpText =
    "Usage: volka-map [OPTION...] [FILE...]\n"
    "Maps what volka said about I/O ports: a grid of 16 ports a row, who\n"
    "usually lives there, and the blocks a card can take.\n"
    "\n"
    "Reads volka's survey lines (a range, FREE, USED, any method) and its\n"
    "report lines (VOLKA.RPT) from the FILEs, or from standard input when\n"
    "there is none or a FILE is -. Reports about the same port combine\n"
    "cautiously: used wins over free, free over not tested.\n"
    "\n"
    "  --size N        list the free blocks of N ports only (a power of two,\n"
    "                  1..256); without it, of 8, 16 and 32 ports\n"
    "  --ioports FILE  the ranges drivers claimed, in the format of\n"
    "                  /proc/ioports (default: /proc/ioports)\n"
    "  --blocks        print the free blocks only, one a line as volka takes\n"
    "                  it (\"0x0318 8\"); exit status 1 when there is none\n"
    "  --facts         after the map, this machine's IRQs, DMA channels and\n"
    "                  upper memory, whatever the input; by default only for\n"
    "                  standard input with VOLKA_MACHINE unset, empty or host\n"
    "  --no-facts      none of them\n"
    "  --interrupts FILE, --dma FILE, --iomem FILE\n"
    "                  read them from FILE, in the format of /proc/interrupts,\n"
    "                  /proc/dma, /proc/iomem (default: those files)\n"
    "  -h, --help      this text\n"
    "      --version   the version\n"
    "\n"
    "Cells: . free  U used (probably NOT free)  ? not tested yet\n"
    "       - not in the input\n"
    "\n"
    "Exit status: 0 mapped, 1 no port in the input, 2 a line that is not\n"
    "volka's, a file that cannot be read, or a bad option.\n"
    "\n"
    "volka reads this computer's real ports, as root, unless VOLKA_MACHINE\n"
    "names a simulated machine. Example, on the built-in reference PC:\n"
    "  VOLKA_MACHINE=pc volka M2 0x200 512 |\n"
    "    volka-map --ioports /dev/null --no-facts\n";

namespace {

std::optional<int> BlockSize(std::string_view text) {
  int size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // The whole text must be the number: of "0x10" from_chars reads the 0 and stops at the x, so it
  // is refused here.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, 12 & 11 is 8. Zero would
  // pass that test, so the range is checked too.
  if (size < 1 || size > 256 || (size & (size - 1)) != 0) return std::nullopt;
  return size;
}

}  // namespace

std::variant<Options, std::string> ParseOptions(std::span<const std::string_view> arguments) {
  Options options;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // Tested before any option, so that after "--" even "-h" or a second "--" is an input.
    if (optionsEnd || argument == "-" || !argument.starts_with('-')) {
      options.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    if (argument == "--blocks") {
      options.blocks = true;
      continue;
    }
    if (argument == "--facts" || argument == "--no-facts") {
      options.facts = argument == "--facts" ? Options::Facts::Shown : Options::Facts::None;
      continue;
    }
    // --size N, --size=N, and the same for the files.
    std::string_view name = argument;
    // Kept apart from an empty value: "--size=" has one, which BlockSize refuses, while "--size"
    // takes the next argument.
    std::optional<std::string_view> value;
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    // Checked before a value is sought, so an unknown last option is called unknown, not short of
    // a value. A flag with a value, such as "--help=yes", also ends here.
    if (name != "--size" && name != "--ioports" && name != "--interrupts" && name != "--dma" &&
        name != "--iomem") {
      return "unknown option '" + VisibleName(argument) + "'";
    }
    if (!value) {
      if (i + 1 == arguments.size()) return "option '" + std::string(name) + "' needs a value";
      // The next argument is the value whatever it looks like: "--ioports -" names standard input,
      // and "--size --blocks" is refused as a size.
      value = arguments[++i];
    }
    if (name == "--size") {
      const std::optional<int> size = BlockSize(*value);
      if (!size) {
        return "--size takes a power of two from 1 to 256, not '" + VisibleName(*value) + "'";
      }
      options.sizes = {*size};
    } else if (name == "--ioports") {
      options.ioports = *value;
      // Set even when the default path is spelled out: ReadClaims forgives a missing file only
      // when it was not asked for.
      options.ioportsGiven = true;
    } else if (name == "--interrupts") {
      options.interrupts = *value;
    } else if (name == "--dma") {
      options.dma = *value;
    } else {
      // Only --iomem is left here, so a name added to the check above needs its own branch.
      options.iomem = *value;
    }
  }
  return options;
}

FactsShown WhichFacts(const Options& options, const char* volkaMachine) {
  if (options.blocks || options.facts == Options::Facts::None) return FactsShown::None;
  // A string_view must not be built from a null pointer, so unset becomes empty.
  const std::string_view machine = volkaMachine != nullptr ? volkaMachine : "";
  const FactsShown whose =
      machine.empty() || machine == "host" ? FactsShown::ThisMachine : FactsShown::SimulatedPc;
  // Must come before the loop: --facts holds whatever the inputs are.
  if (options.facts == Options::Facts::Shown) return whose;
  for (const std::string& input : options.inputs) {
    // One named file among the inputs is enough to drop the facts; an empty list passes, as it
    // means standard input.
    if (input != "-") return FactsShown::None;
  }
  return whose;
}

}  // namespace volka::map
