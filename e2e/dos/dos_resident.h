// What the DOS resident copy's tests share: the rig's PCs with the swap
// area each gives the copy, the batch lines that set it up, the MEMFREE
// line, and the steps of a batch with their screens and exit codes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dos/dos_rig.h"
#include "test_support/resident_session.h"

namespace volka::dos_e2e {

inline const std::string Executable = VOLKA_DOS_EXECUTABLE;
inline const std::string Name = std::filesystem::path(Executable).stem().string();  // VOLKA
// The full path a runner tool starts it by.
inline const std::string OnC = "C:\\" + std::filesystem::path(Executable).filename().string();
inline const std::vector<std::string> Tools = {
    Executable,         VOLKA_DOS_MEMORY_FREE, VOLKA_DOS_MEMORY_SUM, VOLKA_DOS_HOOK_TSR,
    VOLKA_DOS_PORT_WRITER, VOLKA_DOS_BUSY_RUN, VOLKA_DOS_PARENT,     VOLKA_DOS_FAULT_RUN, VOLKA_DOS_DELETE_FILE, VOLKA_DOS_STACK_USE};

// A MEMFREE line: the largest free block in paragraphs, the vectors, the
// free EMS pages (-1: no manager).
struct Memory {
  long largest = -1;
  std::string vectors;
  long emsPages = -1;
  std::string line;
};

inline Memory MemoryIn(const std::string& file) {
  Memory memory;
  const std::vector<std::string> lines = CrLfLines(file);
  if (lines.size() != 1) return memory;
  memory.line = lines[0];
  std::istringstream in(lines[0]);
  in >> memory.largest;
  for (std::string word; in >> word;) {
    if (word.starts_with("EMS=")) {
      memory.emsPages = word == "EMS=none" ? -1 : std::stol(word.substr(4));
    } else {
      memory.vectors += word + " ";
    }
  }
  return memory;
}

inline std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

inline std::string ReportRow(const char* port, const char* verdict) {
  return std::string("I/O port $") + port + verdict;
}
inline const char* const Free = " is probably free";
inline const char* const Used = " is probably NOT free";

// Text as the 80 columns of the text screen show it, a row for each 80
// characters: a long error line wraps.
inline std::vector<std::string> ScreenRows(const std::string& text) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size(); at += 80) rows.push_back(text.substr(at, 80));
  return rows;
}

// The fault line of a request the copy could not serve: `number` is the
// fault's, the exit code is its low 8 bits less 100.
inline ResidentStep RequestFault(const std::string& line, int number) {
  return {line,
          ErrorRows("Error #" + std::to_string(number) + " at address $0000002F"),
          (number - 100) & 0xFF};
}
inline const int Refused = 33;     // the copy could not run, asked for about a second
inline const int DriveGone = 21;   // the requester's bytes could not be brought back

inline const std::string NotInMemory = "Nonsense, for program is not in memory";
inline const ResidentStep UnloadAnswered = {"UNLOAD", {"Uninstalling Z&O Volkaport..."}, 0};
inline const ResidentStep NobodyAnswers = {"STATUS", ErrorRows(NotInMemory), 17};

// A PC of the rig with the swap area it gives the copy.
struct ResidentPc {
  std::string name;
  DosPc pc;
  bool ems;              // expanded memory; else a swap file
  std::string tmp;       // TMP for the whole batch; empty: unset
  std::string swapFile;  // where the swap file is, without EMS

  // The batch's first lines: the swap directory in TMP, or none.
  std::vector<std::string> Start() const {
    std::vector<std::string> batch = {"SET TEMP=", "SET TMP="};
    if (!tmp.empty()) {
      batch.push_back("MD " + tmp);
      batch.push_back("SET TMP=" + tmp);
    }
    return batch;
  }

  std::vector<std::string> SwapRows() const {
    return ems ? EmsSwapRows() : FileSwapRows(swapFile);
  }

  // The swap file's directory at this point of the batch, into L<id>.TXT:
  // FreeDOS lists a hidden file with /A (which its IF EXIST does not see);
  // DOSBox keeps no hidden attribute and knows no /A.
  void ListSwapDirectory(std::vector<std::string>& batch, const std::string& id) const {
    if (ems) return;
    batch.push_back(std::string("DIR ") + (pc.kind == "freedos" ? "/A " : "") + "/B " +
                    swapFile.substr(0, swapFile.rfind('\\') + 1) + " > L" + id + ".TXT");
  }
  bool SwapFileListed(const DosRun& run, const std::string& id) const {
    return run.File("L" + id + ".TXT").find("~VOLKA.TMP") != std::string::npos;
  }

  // The swap file deleted under the copy, hidden or not.
  void DeleteSwapFile(std::vector<std::string>& batch) const {
    batch.push_back("DELFILE " + swapFile);
  }

  DosRun Run(const std::vector<std::string>& batch,
             const std::vector<std::string>& more = {}) const {
    std::vector<std::string> files = Tools;
    files.insert(files.end(), more.begin(), more.end());
    return RunInDos(pc, batch, files);
  }
};

inline void PrintTo(const ResidentPc& pc, std::ostream* out) { *out << pc.name; }

inline const ResidentPc Pcs[] = {
    {"freedos", {"freedos", {}}, false, "", "C:\\~VOLKA.TMP"},
    {"dosbox", {"dosbox", {}}, true, "", ""},
    {"dosbox_without_ems", {"dosbox", {"-n"}}, false, "C:\\TEMP", "C:\\TEMP\\~VOLKA.TMP"},
};

// The PCs whose copy swaps to a file.
inline std::vector<ResidentPc> FileSwapPcs() {
  std::vector<ResidentPc> pcs;
  for (const ResidentPc& pc : Pcs) {
    if (!pc.ems) pcs.push_back(pc);
  }
  return pcs;
}

// Whether SAMPLE, run n of the batch, installed a copy: everything after
// it asks that copy, so without one the rest says nothing new.
inline ::testing::AssertionResult Installed(const DosRun& run, int n) {
  const Shown sample = ShownBy(run, n);
  if (sample.exitCode == 0) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "SAMPLE did not install (exit code " << sample.exitCode << "); it showed:";
  for (const std::string& row : sample.screen) failure << "\n  " << row;
  return failure;
}

// The copy of the one-port sessions: UART scratch register 3FFh, which
// reads back what PORTWR wrote to it (FF reads as free, 0 as used),
// sampled at every tick.
inline const std::string ScratchSample = "M2 SAMPLE 1 $3FF 1";

inline std::vector<std::string> ScratchSettings(const std::vector<std::string>& swapRows) {
  return SettingsRows(swapRows, "Sampled I/O address: $03FF", "1 tick");
}
inline const ResidentStep AlreadyInstalled = {ScratchSample, ErrorRows("Program already installed"),
                                              14};

// `steps` one after another, runs `first`, `first` + 1, ... of the batch,
// each line after `program` and a blank.
inline void AddSteps(std::vector<std::string>& batch, int first, const std::string& program,
                     const std::vector<ResidentStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    AddRun(batch, first + static_cast<int>(i), program + " " + steps[i].line);
  }
}

// What the runs of AddSteps showed: each step's screen (times aside) and
// exit code.
inline void ExpectSteps(const DosRun& run, int first, const std::vector<ResidentStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int n = first + static_cast<int>(i);
    const Shown shown = ShownBy(run, n);
    EXPECT_EQ(WithoutTimes(shown.screen), steps[i].screen) << "run " << n << ": " << steps[i].line;
    EXPECT_EQ(shown.exitCode, steps[i].exitCode) << "run " << n << ": " << steps[i].line;
  }
}

}  // namespace volka::dos_e2e
