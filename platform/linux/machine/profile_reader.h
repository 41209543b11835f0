// Machine profiles: a line-based text that describes a port space and may set
// the DOS personality values. The format is documented in profiles/README.md.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/machine/machine.h"
#include "platform/linux/machine/simulated_ports.h"

namespace volka::gnulinux {

struct MachineProfile {
  PortSpace ports;
  DosPersonality dos;
  // The ports a capture read (`captured` lines), first and last; empty when
  // the profile says nothing of a capture and describes the whole machine.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> captured;
  PcMemory memory;  // `bios`, `rom` and `ram` lines
};

// A profile refused: its fault, and what is wrong in words for the user
// ("line 12: 'zz' is not a byte", "No such file or directory").
struct ProfileRefusal : Fault {
  std::string problem;
};

// Reads a whole profile. `dos` holds the values the profile does not set;
// a relative drive directory resolves against `baseDir`. A bad line throws
// a ProfileRefusal of fault 13 at its line number (the first one, counted
// from 1), and nothing of the text is used. A text without a single port,
// cycle or floating line (an empty file, the output of a capture that
// failed) describes no machine: fault 13 at 0. Without `showText` the
// refusal says what is wrong and where, and quotes nothing of the text.
MachineProfile ReadProfile(std::string_view text, const std::string& baseDir, DosPersonality dos,
                           bool showText = true);

// The longest profile file that is read. A full machine takes a few KiB; a
// longer file is a mistake, and reading it whole could exhaust memory.
inline constexpr std::size_t MaxProfileFileSize = 1 << 20;

// Reads the profile file at `path`; its relative drive directories resolve
// against the file's own directory. A file that cannot be read throws a
// ProfileRefusal of the DOS error for it (2 file not found, 3 path not
// found, 5 access denied...) at location 0. Only a regular file is read (links are followed): anything
// else, a FIFO, device, directory or socket, could block, never end or hold
// no text, so it throws 5 at location 0 before a byte of it is read. A file
// longer than MaxProfileFileSize throws fault 13 at the line in which it
// crosses that size, whatever the lines before it hold. A bad line's
// refusal quotes the file only when the caller, by the process's real user
// and group ids, could read it anyway: a file that only root may read,
// read for a caller who is not root, gets the line number and the reason.
MachineProfile ReadProfileFile(const std::string& path, DosPersonality dos);

// `text` as a message shows it: printable ASCII as it is, any other byte
// as \xNN.
std::string Printable(std::string_view text);

// This process's current directory, empty when it cannot be told. (No
// std::filesystem here: it would link the C++ locales into a static volka
// and double its size, for three lines of path work.)
std::string CurrentDirectory();

}  // namespace volka::gnulinux
