// volka-map: reads volka's lines, prints the map of the ports they name.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include "map/profile_pc_view.h"
#include "map/proc_facts.h"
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

std::string DisplayName(const std::string& name) {
  return name == "-" ? "standard input" : VisibleName(name);
}

// The most that is read of one input. volka's longest output, a survey of
// every port it takes, is under 100 KiB, and /proc/ioports a few KiB: more
// is not volka's, and held whole it could exhaust memory.
constexpr std::size_t MaxInput = 1 << 20;
// How long a named file may take to read: a regular file is there at
// once, but one on a network file system that stopped answering is not.
constexpr unsigned ReadSeconds = 10;

volatile sig_atomic_t timedOut = 0;
void OnAlarm(int) { timedOut = 1; }

// Why a file that is no regular file is not read, for the message after
// its name.
std::string Refusal(const struct stat& info) {
  const char* what = S_ISDIR(info.st_mode)    ? "a directory"
                     : S_ISFIFO(info.st_mode) ? "a FIFO"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                     : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                      : "something";
  return std::string(what) + ", not a regular file";
}

// /dev/null stands for no input at all (--ioports /dev/null): it is read as
// the empty file it is. Known by its device number, whatever its name.
bool IsNullDevice(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) == 1 && minor(info.st_rdev) == 3;
}

// Hands the whole of a file, or of standard input for "-", to `take` in
// pieces, until it says no more; an empty string when it was read, else
// what stopped it (`missing` set when the file does not exist; `notWhat`
// says what a file longer than 1 MiB cannot be). A named file must be a
// regular file (a FIFO may wait for a writer for ever, a device may never
// end, or do something when opened) and be read within ReadSeconds; every
// input ends within MaxInput bytes. Standard input is the caller's own
// pipe, at the caller's pace. /proc's files are regular files of size 0:
// read to their end like any other.
template <typename Take>
std::string ReadAll(const std::string& name, Take take, bool& missing,
                    std::string_view notWhat = "not volka's output nor /proc/ioports") {
  int fd = STDIN_FILENO;
  if (name != "-") {
    struct stat info {};
    // Not opened at all when the name is plainly no regular file; the
    // check on the open descriptor is the one that counts.
    if (stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return IsNullDevice(info) ? "" : Refusal(info);
    }
    fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      missing = errno == ENOENT;
      return std::strerror(errno);
    }
    std::string refusal;
    if (fstat(fd, &info) != 0) {
      refusal = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode) && !IsNullDevice(info)) {
      refusal = Refusal(info);
    }
    if (!refusal.empty() || !S_ISREG(info.st_mode)) {
      close(fd);
      return refusal;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const std::string problem = std::strerror(errno);
      close(fd);
      return problem;
    }
    struct sigaction alarm {};
    alarm.sa_handler = OnAlarm;  // no SA_RESTART: a read that waits ends
    sigaction(SIGALRM, &alarm, nullptr);
    timedOut = 0;
    ::alarm(ReadSeconds);
  }
  std::string problem;
  char buffer[65536];
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR && !timedOut) continue;
      problem = timedOut ? "not read within " + std::to_string(ReadSeconds) + " s"
                         : std::strerror(errno);
      break;
    }
    total += static_cast<std::size_t>(got);
    if (total > MaxInput) {
      problem = "longer than 1 MiB: " + std::string(notWhat);
      break;
    }
    if (!take(std::string_view(buffer, static_cast<std::size_t>(got)))) break;
  }
  if (fd != STDIN_FILENO) {
    ::alarm(0);
    close(fd);
  }
  return problem;
}

std::string ReadAll(const std::string& name, std::string& text, bool& missing) {
  return ReadAll(
      name,
      [&text](std::string_view piece) {
        text += piece;
        return true;
      },
      missing);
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
  bool missing = false;
  if (const std::string problem = ReadAll(options.ioports, text, missing); !problem.empty()) {
    if (!options.ioportsGiven && missing) {
      note = "no driver claims: there is no " + DisplayName(options.ioports);
      return true;
    }
    Fail(DisplayName(options.ioports) + ": " + problem);
    return false;
  }
  if (const auto bad = ReadIoports(text, claims)) {
    Fail(DisplayName(options.ioports) + ":" + std::to_string(*bad) +
         ": not a line of /proc/ioports: \"" + Shown(LineOf(text, *bad)) + "\"");
    return false;
  }
  const std::string from = DisplayName(options.ioports);
  if (claims.hidden) {
    note = "no driver claims: " + from + " shows their addresses to root only";
  } else if (claims.ranges.empty()) {
    note = "no driver claims in " + from;
  } else {
    note = "[name] a range a kernel driver claimed, from " + from;
  }
  return true;
}

// The section of one of this machine's /proc files (or the file an option
// names in its place): what cannot be read is unknown, never free.
std::string ProcSection(ProcFile file, const std::string& name) {
  const std::string shown = DisplayName(name);
  const std::string title = ProcTitle(file, shown);
  const std::string_view format = file == ProcFile::Interrupts ? ProcInterrupts
                                  : file == ProcFile::Dma      ? ProcDma
                                                               : ProcIomem;
  std::string text;
  bool missing = false, pastIsaLines = false;
  const std::string problem = ReadAll(
      name,
      [&](std::string_view piece) {
        text += piece;
        // A big machine's /proc/interrupts runs on for every CPU and
        // device; the ISA lines come first.
        pastIsaLines = file == ProcFile::Interrupts && PastIsaLines(text);
        return !pastIsaLines;
      },
      missing, "not " + std::string(format));
  if (!problem.empty()) {
    return UnknownText(title, missing ? "there is no " + shown : shown + ": " + problem);
  }
  if (pastIsaLines) text.resize(text.rfind('\n') + 1);  // its last line, cut short
  return ProcSectionText(file, text, shown, &UsualIrqOwner);
}

// The facts after the map, each section after a blank line.
std::string FactsText(const Options& options, FactsShown which) {
  switch (which) {
    case FactsShown::None:
      return "";
    case FactsShown::SimulatedPc: {
      // The profile's IRQ masks, BIOS ports and upper memory, never this
      // machine's /proc. A profile volka would refuse spoils no map: its
      // facts are unknown, and why.
      const char* machine = std::getenv("VOLKA_MACHINE");
      std::string problem;
      const std::string text = ProfileFactsText(machine, problem);
      if (!problem.empty()) {
        return '\n' + UnknownText("Facts of VOLKA_MACHINE=" + VisibleName(machine), problem);
      }
      return '\n' + text;
    }
    case FactsShown::ThisMachine:
      return '\n' + ProcSection(ProcFile::Interrupts, options.interrupts) + '\n' +
             ProcSection(ProcFile::Dma, options.dma) + '\n' +
             ProcSection(ProcFile::Iomem, options.iomem);
  }
  return "";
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
    LineReader reader(*map);
    bool refused = false;
    bool missing = false;
    const std::string problem = ReadAll(
        input,
        [&](std::string_view piece) {
          refused = !reader.Feed(piece);
          return !refused;
        },
        missing);
    if (!problem.empty()) return Fail(DisplayName(input) + ": " + problem);
    if (refused || !reader.Finish()) {
      return Fail(DisplayName(input) + ":" + std::to_string(reader.Line()) +
                  ": not a line volka writes: \"" + Shown(reader.Refused()) + "\"");
    }
  }
  if (map->Empty()) {
    std::fprintf(stderr, "volka-map: no port in the input\n");
    return ExitNoPort;
  }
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
                           LegendText(note, colour) + '\n' + FreeBlocksText(*map, options.sizes) +
                           FactsText(options, WhichFacts(options, std::getenv("VOLKA_MACHINE")));
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return Fail(std::string("standard output: ") + std::strerror(errno));
  }
  return ExitMapped;
}
