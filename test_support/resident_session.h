// A sampling session that both editions show alike, command by command:
// the settings, the answer to a second SAMPLE, STATUS, REPORT, RESET and
// UNLOAD, and what is answered once the copy is gone. Its copy samples
// every 1820 ticks, so no timer wake comes while the session lasts and
// every report is the same on the Linux host and on a DOS PC. One table
// for the Linux edition's end-to-end tests and for the DOS PCs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "test_support/help_screen.h"

namespace volka {

struct ResidentStep {
  std::string line;                 // as typed after the program's name
  std::vector<std::string> screen;  // the rows shown, CP437; each time as hh:mm:ss
  int exitCode;
  bool writesReport = false;  // VOLKA.RPT is then the rows, each ended by CR LF
  bool removes = false;       // the copy is gone about half a second after it
};

inline constexpr std::string_view SessionSample = "M2 SAMPLE 1820 $30E 4";

// The swap area's rows of the settings.
inline std::vector<std::string> EmsSwapRows() { return {"TSR Swap area      : EMS memory"}; }
inline std::vector<std::string> FileSwapRows(const std::string& path) {
  return {"TSR Swap area      : " + path + " file",
          "                    (very BAD idea... unless you use a RAM disk)"};
}

inline std::vector<std::string> ErrorRows(std::string_view message) {
  return {"Z&O Volkaport: " + std::string(message) + "!"};
}

// The settings that SAMPLE and STATUS show, from the banner on; `range`
// is the port row and `every` the interval ("18 ticks").
inline std::vector<std::string> SettingsRows(const std::vector<std::string>& swapRows,
                                             const std::string& range, const std::string& every) {
  std::vector<std::string> rows = {std::string(HelpScreenLines().front()), ""};
  rows.insert(rows.end(), swapRows.begin(), swapRows.end());
  rows.push_back(range);
  rows.push_back("Sampling fr\x82quency : every " + every + " (one tick is 1/18.2s)");
  return rows;
}

// STATUS: the settings and the two times.
inline std::vector<std::string> StatusRows(std::vector<std::string> settings) {
  settings.push_back("Install time       : hh:mm:ss");
  settings.push_back("Current time       : hh:mm:ss");
  return settings;
}

// The settings of SessionSample.
inline std::vector<std::string> SessionSettings(const std::vector<std::string>& swapRows) {
  return SettingsRows(swapRows, "Sampled I/O range  : [$030E..$0311]", "1820 ticks");
}

inline std::vector<ResidentStep> WholeSession(const std::vector<std::string>& swapRows) {
  const std::vector<std::string> settings = SessionSettings(swapRows);
  std::vector<std::string> untested;
  for (const char* port : {"030E", "030F", "0310", "0311"}) {
    untested.push_back(std::string("I/O port $") + port +
                       " has not been tested YET: how did you get here ? ;-)");
  }
  const std::string nobody = "Nonsense, for program is not in memory";
  return {
      {std::string(SessionSample), settings, 0},
      {std::string(SessionSample), ErrorRows("Program already installed"), 14},
      {"STATUS", StatusRows(settings), 0},
      {"REPORT", untested, 0, true},
      {"RESET", {"....Reset done!"}, 0},
      {"REPORT", untested, 0, true},
      {"UNLOAD", {"Uninstalling Z&O Volkaport..."}, 0, false, true},
      {"STATUS", ErrorRows(nobody), 17},
      {"UNLOAD", ErrorRows(nobody), 16},
      {"REPORT", ErrorRows(nobody), 17},
  };
}

// SessionSample with TMP naming a directory that does not exist, and no
// expanded memory: the settings, then the fault of creating the swap
// file; nothing stays resident.
inline std::vector<ResidentStep> MissingSwapDirectory() {
  std::vector<std::string> rows = SessionSettings(FileSwapRows("C:\\NOSUCH\\~VOLKA.TMP"));
  rows.push_back("Z&O Volkaport: Error #3 at address $0000003C!");
  return {
      {std::string(SessionSample), rows, 3 + 156},
      {"STATUS", ErrorRows("Nonsense, for program is not in memory"), 17},
  };
}

// A row with each time of day (dd:dd:dd after ": ") shown as hh:mm:ss, so
// that rows compare without their times; a malformed time stays as it is.
inline std::string WithoutTimes(std::string row) {
  const std::size_t at = row.rfind(": ");
  if (at == std::string::npos || row.size() != at + 10) return row;
  const std::string_view time = std::string_view(row).substr(at + 2);
  for (std::size_t i = 0; i < time.size(); ++i) {
    const bool colon = i == 2 || i == 5;
    if (colon ? time[i] != ':' : (time[i] < '0' || time[i] > '9')) return row;
  }
  return row.substr(0, at + 2) + "hh:mm:ss";
}

inline std::vector<std::string> WithoutTimes(std::vector<std::string> rows) {
  for (std::string& row : rows) row = WithoutTimes(row);
  return rows;
}

}  // namespace volka
