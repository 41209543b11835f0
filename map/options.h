// volka-map's command line, the Linux way.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "map/proc_facts.h"

namespace volka::map {

inline constexpr std::string_view ProcIoports = "/proc/ioports";

struct Options {
  bool help = false;
  bool version = false;
  bool blocks = false;  // the free blocks alone, one a line
  std::vector<int> sizes = {8, 16, 32};  // of the free blocks listed
  std::string ioports{ProcIoports};
  bool ioportsGiven = false;
  // --facts, --no-facts: this machine's IRQs, DMA channels and upper
  // memory after the map, whatever the input, or never; else as WhichFacts
  // decides.
  enum class Facts : unsigned char { AsTheInput, Shown, None } facts = Facts::AsTheInput;
  std::string interrupts{ProcInterrupts};
  std::string dma{ProcDma};
  std::string iomem{ProcIomem};
  std::vector<std::string> inputs;  // "-" is standard input; none means it alone
};

// The options, or what is wrong with them.
std::variant<Options, std::string> ParseOptions(std::span<const std::string_view> arguments);

// Whose facts follow the map.
enum class FactsShown : unsigned char {
  None,
  ThisMachine,  // read from /proc (or the files the options name)
  SimulatedPc,  // the profile's, of the PC VOLKA_MACHINE names
};

// The facts are this machine's, so by default they go with a survey made
// here just now: input from standard input alone, and VOLKA_MACHINE
// (`volkaMachine`, nullptr when unset) unset, empty or "host". A named
// file may come from any machine (a DOS PC's VOLKA.RPT); a survey of a
// simulated PC gets that PC's facts. --facts (the facts of the machine
// VOLKA_MACHINE names, whatever the input) and --no-facts decide
// otherwise; --blocks prints no facts.
FactsShown WhichFacts(const Options& options, const char* volkaMachine);

// The --help text.
extern const std::string_view HelpText;

}  // namespace volka::map
