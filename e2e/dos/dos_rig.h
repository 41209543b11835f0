// One boot of a DOS PC of the rig: a batch runs there, and the files it
// left on drive C: come back. Each test writes one batch for many command
// lines, so that a PC boots once for all of them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace volka::dos_e2e {

struct DosPc {
  std::string kind;          // "freedos" or "dosbox"
  std::vector<std::string> options;  // more of the rig's options: -V 3.00, -3, -n
};

struct DosRun {
  int rigExitCode = -1;                       // 0: the batch reached its end
  std::map<std::string, std::string> files;  // C:\ NAME.EXT -> bytes
  // A file the batch wrote, or "(missing NAME)" so that a comparison names it.
  std::string File(const std::string& name) const;
  bool Has(const std::string& name) const { return files.contains(name); }
};

// Batch lines end CR LF on the disk; `files` go to C:\ first under their
// own names.
DosRun RunInDos(const DosPc& pc, const std::vector<std::string>& batch,
                const std::vector<std::string>& files);

// The lines of a DOS text file (a SCRDUMP file's screen rows, a survey),
// without their CR LF; a last piece without one is kept with " (no CR LF)"
// after it, so that a comparison shows it.
std::vector<std::string> CrLfLines(const std::string& text);

// The exit code an RCSAVE file holds; -1 when it holds none.
int SavedExitCode(const std::string& file);

// One command line of a batch: its screen into S<n>.TXT, its standard
// output into O<n>.TXT (or `out`) and its exit code into R<n>.TXT.
void AddRun(std::vector<std::string>& batch, int n, const std::string& command,
            const std::string& out = {});

// What the run of AddRun's command line n showed.
struct Shown {
  std::vector<std::string> screen;
  std::string out;
  int exitCode;
};
Shown ShownBy(const DosRun& run, int n);

}  // namespace volka::dos_e2e
