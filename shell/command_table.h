// The commands: one row each, as the probe methods are. The command line,
// the foreground's dispatch and their tests all read them from here.
// Header only, like the probe methods' table.
#pragma once

#include <cstdint>
#include <string_view>

#include "probe/survey.h"
#include "resident/send_command.h"
#include "shell/program.h"

namespace volka {

// What the foreground copy does with the command.
enum class Foreground : std::uint8_t {
  Install,      // becomes the resident copy
  AskResident,  // sends `request` to the resident copy
  Survey,       // probes the range once and lists the `survey` kind
};

struct CommandRow {
  CommandCode code;
  std::string_view keyword;     // upper case, as folded; empty: no word names it
  std::string_view aliases[2];  // empty where there is none
  Foreground foreground;
  std::uint16_t request = 0;               // AskResident only
  SurveyKind survey = SurveyKind::AllPorts;  // Survey only
};

inline constexpr CommandRow Commands[] = {
    {CommandCode::Sample, "SAMPLE", {"TSR", "S"}, Foreground::Install},
    {CommandCode::Report, "REPORT", {"RPT", "R"}, Foreground::AskResident, Command::Report},
    {CommandCode::Reset, "RESET", {"RST", "Z"}, Foreground::AskResident, Command::Reset},
    {CommandCode::Status, "STATUS", {"I", ""}, Foreground::AskResident, Command::Status},
    {CommandCode::Unload, "UNLOAD", {"U", ""}, Foreground::AskResident, Command::Unload},
    // Any word no row names: the first port of a range.
    {CommandCode::PortRange, "", {"", ""}, Foreground::Survey, 0, SurveyKind::AllPorts},
    {CommandCode::Free, "FREE", {"", ""}, Foreground::Survey, 0, SurveyKind::FreePorts},
    {CommandCode::Used, "USED", {"", ""}, Foreground::Survey, 0, SurveyKind::UsedPorts},
};

// `name == word`, the lengths and the first and last bytes compared in
// place before the rest: the command word is looked up at every start.
[[gnu::always_inline]] constexpr bool SameName(const std::string_view& name,
                                              const std::string_view& word) {
  return name.size() == word.size() &&
         (name.empty() || (name[0] == word[0] && name.back() == word.back() && name == word));
}

// The row whose keyword or alias `word` is, or nullptr (a range's port).
constexpr const CommandRow* CommandNamed(std::string_view word) {
  if (word.empty()) return nullptr;
  for (const CommandRow& row : Commands) {
    if (SameName(row.keyword, word) || SameName(row.aliases[0], word) ||
        SameName(row.aliases[1], word)) {
      return &row;
    }
  }
  return nullptr;
}

// The row of `code`, or nullptr (None).
constexpr const CommandRow* CommandRowOf(CommandCode code) {
  for (const CommandRow& row : Commands) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace volka
