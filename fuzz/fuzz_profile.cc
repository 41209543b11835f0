// Any text as a machine profile. The reader either uses it whole or refuses
// it with fault 13 at the number of its first bad line, or at 0 when no
// line of it describes a port space; an accepted profile
// makes a port space whose every port reads without harm and whose defined
// ports read what the text says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/fault.h"
#include "platform/linux/machine/profile_reader.h"
#include "platform/linux/machine/simulated_ports.h"

namespace volka::fuzz {
namespace {

using gnulinux::MachineProfile;
using gnulinux::PortDefinition;
using gnulinux::SimulatedPorts;

constexpr std::uint32_t PortCount = 0x10000;
constexpr std::uint32_t TenBitPorts = 0x400;

MachineProfile Read(std::string_view text) {
  gnulinux::DosPersonality defaults;
  defaults.drives['C'] = "/tmp";
  return gnulinux::ReadProfile(text, "/profiles", defaults);
}

// Lines end in LF; a last line without one still counts.
std::uint32_t LineCount(std::string_view text) {
  std::uint32_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// The first `lines` lines of `text`, each with its LF.
std::string_view FirstLines(std::string_view text, std::uint32_t lines) {
  std::size_t end = 0;
  for (std::uint32_t i = 0; i < lines && end < text.size(); ++i) {
    const std::size_t lf = text.find('\n', end);
    end = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return text.substr(0, end);
}

// The words of one line as the format describes them: CR LF or LF ends it,
// '#' at its start or after a blank starts a comment, blanks part words.
std::vector<std::string_view> Words(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const bool blank = line[i] == ' ' || line[i] == '\t';
    if (blank) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;  // after a blank or at the start of the line
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool IsKeyword(std::string_view word, std::string_view lowerCase) {
  if (word.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] + 32) : word[i];
    if (c != lowerCase[i]) return false;
  }
  return true;
}

std::uint32_t Hex(std::string_view digits) {
  return static_cast<std::uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
}

// The port and cycle lines, read again from the text: the definitions are
// theirs, in their order, with their ports and their number of bytes.
void CheckDefinitionsFollowTheText(std::string_view text, const MachineProfile& profile) {
  std::vector<PortDefinition> expected;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::vector<std::string_view> words = Words(rest.substr(0, lf));
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (words.size() < 3 || !(IsKeyword(words[0], "port") || IsKeyword(words[0], "cycle"))) {
      if (words.size() == 2 && IsKeyword(words[0], "floating")) {
        Require(profile.ports.floatingBus == Hex(words[1]), "the floating bus is the text's");
      }
      continue;
    }
    const std::size_t dash = words[1].find('-');
    const std::uint32_t first = Hex(words[1].substr(0, dash));
    const std::uint32_t last =
        dash == std::string_view::npos ? first : Hex(words[1].substr(dash + 1));
    std::vector<std::uint8_t> values;
    for (std::size_t i = 2; i < words.size(); ++i) {
      values.push_back(static_cast<std::uint8_t>(Hex(words[i])));
    }
    expected.push_back(
        {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last), values});
  }
  Require(profile.ports.definitions == expected, "the definitions are the text's port lines");
}

// A fresh port space: each defined port reads its first byte, then its
// second; undefined ports float, or alias to a fixed low port.
void CheckPortsReadWhatTheProfileSays(const MachineProfile& profile) {
  const gnulinux::PortSpace& space = profile.ports;
  SimulatedPorts ports(space);
  std::vector<int> fixedValue(PortCount, -1);  // -1 undefined, -2 a cycle
  for (const PortDefinition& definition : space.definitions) {
    Require(!definition.values.empty() && definition.first <= definition.last,
            "a definition has ports and bytes");
    for (std::uint32_t port = definition.first; port <= definition.last; ++port) {
      const auto p = static_cast<std::uint16_t>(port);
      Require(fixedValue[port] == -1, "no port is defined twice");
      fixedValue[port] = definition.values.size() == 1 ? definition.values[0] : -2;
      Require(ports.In(p) == definition.values[0], "a defined port reads its first byte");
      Require(ports.In(p) == definition.values[1 % definition.values.size()],
              "a defined port reads its second byte next");
    }
  }
  for (std::uint32_t port = 0; port < 2 * TenBitPorts; ++port) {
    if (fixedValue[port] != -1) continue;
    int expected = space.floatingBus;
    if (port >= TenBitPorts && space.aliasing) {
      expected = fixedValue[port % TenBitPorts];
      if (expected == -2) continue;  // a cycle's place depends on earlier reads
      if (expected == -1) expected = space.floatingBus;
    }
    Require(ports.In(static_cast<std::uint16_t>(port)) == expected,
            "an undefined port floats or aliases");
  }
  ports.In(0xFFFF);
}

// Refused, if at all, only for describing no machine.
bool AcceptedOrNoMachine(std::string_view text) {
  try {
    Read(text);
  } catch (const Fault& fault) {
    return fault.number == FaultNumber::InvalidData && fault.location == 0;
  }
  return true;
}

void CheckRefusal(std::string_view text, const Fault& fault) {
  Require(fault.number == FaultNumber::InvalidData, "a refused profile is fault 13");
  if (fault.location == 0) {
    // Every line is good, and none describes a port: one that does makes
    // the text a machine.
    try {
      Read(std::string(text) + "\nfloating FF\n");
    } catch (const Fault&) {
      Require(false, "a text that describes no machine is one with a floating line");
    }
    return;
  }
  Require(fault.location <= LineCount(text), "the refusal names a line of the text");
  // The lines before the bad one are a good profile (or one without a
  // port yet); with it they are not.
  Require(AcceptedOrNoMachine(FirstLines(text, fault.location - 1)),
          "the lines before the first bad line are accepted");
  try {
    Read(FirstLines(text, fault.location));
    Require(false, "the bad line is refused on its own prefix too");
  } catch (const Fault& again) {
    Require(again.number == fault.number && again.location == fault.location,
            "the bad line is refused with the same line number");
  }
}

}  // namespace
}  // namespace volka::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  volka::gnulinux::MachineProfile profile;
  try {
    profile = volka::fuzz::Read(text);
  } catch (const volka::Fault& fault) {
    volka::fuzz::CheckRefusal(text, fault);
    return 0;
  }
  volka::fuzz::CheckDefinitionsFollowTheText(text, profile);
  volka::fuzz::CheckPortsReadWhatTheProfileSays(profile);
  return 0;
}
