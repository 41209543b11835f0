// The machine that VOLKA_MACHINE picks: a port space (real or simulated)
// and the DOS personality values that a profile may set.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault.h"
#include "platform/linux/system/direct_syscalls.h"

namespace volka::gnulinux {

// 8-bit port input. The real-port backend takes access lazily at the first
// read; EnsureAccess takes it without reading any port.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // A port as the platform reads it. With a device open (/dev/port) that
  // is one pread, made in place, and no call through the backend: a survey
  // reads two ports a line, and in an emulated PC each call costs about as
  // much as the pread's own work in the process. A read that fails goes to
  // In, which says why.
  std::uint8_t Read(std::uint16_t port) {
    std::uint8_t value = 0;
    if (device_ >= 0 && DirectPread(device_, &value, 1, port) == 1) return value;
    return In(port);
  }
  virtual std::uint8_t In(std::uint16_t port) = 0;  // faults: 5 denied, 1 no port I/O
  virtual void EnsureAccess() = 0;
  // In the child of a fork that then closed the descriptors it did not
  // keep: takes access anew, as the child's own. A read never asks which
  // process it runs in, so the forking code has to say so.
  virtual void AfterFork() { EnsureAccess(); }

 protected:
  // The device that holds the ports at offset = port, -1 while none is open.
  int device_ = -1;
};

struct DosPersonality {
  std::uint8_t dosMajor = 6;
  std::uint8_t dosMinor = 22;
  std::uint16_t emsFreePages = 1024;  // 0: no EMS driver
  // Drive letter (upper case) to host directory. C: maps to the host's
  // temporary directory unless a profile says otherwise.
  std::map<char, std::string> drives;
};

// What a profile says of the PC beyond its ports, for what the PC shows of
// itself in memory (volka-map's facts). Nothing of it reaches the program.
struct UpperMemoryArea {
  std::uint32_t first = 0;  // a linear address in C0000h..EFFFFh, on a 2 KB step
  std::uint32_t bytes = 0;  // a multiple of 2 KB
  bool rom = false;         // an option ROM; else memory that answers without one
  bool operator==(const UpperMemoryArea&) const = default;
};

struct PcMemory {
  // The BIOS data area's port table: COM1..COM4, LPT1..LPT3, 0 for none.
  // Not described: the PC cannot show it.
  std::optional<std::array<std::uint16_t, 7>> biosPorts;
  // In address order. None: upper memory is not described (unknown, not
  // empty); with one, the rest of C0000h..EFFFFh reads FFh.
  std::vector<UpperMemoryArea> upperMemory;
};

struct Machine {
  std::unique_ptr<PortBackend> ports;
  DosPersonality dos;
  // A fault found while reading the profile (13, location = line number),
  // raised when the run begins; the machine is then not used.
  std::optional<Fault> startFault;
  // What is wrong with it, for standard error: "VOLKA_MACHINE=my.profile:
  // line 12: 'zz' is not a byte". Empty without a start fault.
  std::string startProblem;
  // A capture's profile: the ports it read, first and last; outside them
  // the profile can only guess. Empty for a whole machine.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> captured;
  std::string name;  // "VOLKA_MACHINE=com1.profile", for a note on them
  PcMemory memory;   // of a profile; nothing for this computer's ports
};

// `selector` is the value of VOLKA_MACHINE (nullptr when unset); `tempDir`
// the host's temporary directory (TMPDIR, else /tmp).
Machine LoadMachine(const char* selector, const std::string& tempDir);

}  // namespace volka::gnulinux
