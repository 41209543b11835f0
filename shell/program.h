// The program's global data, one record per run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/platform.h"
#include "shell/identity.h"

namespace volka {

enum class CommandCode : std::int16_t {
  Sample = 0,
  Report = 1,
  Reset = 2,
  Status = 3,
  Unload = 4,
  PortRange = 5,
  Free = 6,
  Used = 7,
  None = 255,  // before parsing; the parser never returns with it
};

// What the command line asks for (filled by ParseCommandLine).
struct JobRequest {
  CommandCode command = CommandCode::None;
  std::int16_t ticks = 1;
  std::int16_t firstPort = 0x200;
  std::int16_t lastPort = 0x3FF;
  std::string reportFile{ReportFileName};  // no word of the command line changes it
  std::int16_t method = 0;
};

// The sticky per-port verdict table of ports 0000h..03FFh. Access outside
// the table is impossible by construction: callers clip with Covers().
struct PortState {
  static constexpr std::int16_t NotTested = 0;
  static constexpr std::int16_t SeenInUse = 1;
  static constexpr std::int16_t AlwaysFree = 2;
  static constexpr int Size = 1024;

  static constexpr bool Covers(int port) { return port >= 0 && port < Size; }
  std::int16_t& operator[](int port) { return entry[static_cast<std::size_t>(port)]; }
  std::int16_t operator[](int port) const { return entry[static_cast<std::size_t>(port)]; }

  std::array<std::int16_t, Size> entry{};
};

// The resident copy's settings, fixed at installation. Two more are fixed
// then as well but kept elsewhere: ProbeMethod at the top of the image,
// since direct surveys set it too, and SwapPath beside the image (Program).
struct ResidentSettings {
  std::int16_t ticks = 0;
  std::int16_t firstPort = 0;
  std::int16_t lastPort = 0;
  std::int16_t useEms = 0;  // UseEms, -1 or 0
};

// What the resident copy keeps, all of it but SwapPath (see Program), as
// one block of plain bytes: it is the image the resident service swaps out
// at every sleep.
struct ResidentImage {
  std::int16_t probeMethod = 0;  // ProbeMethod, 0..3
  ResidentSettings settings;
  PortState portState;
  std::array<char, 8> installTime{};  // InstallTime, hh:mm:ss
};
// Its bytes are all there is of it: no pointer may lead out of the image.
static_assert(std::is_trivially_copyable_v<ResidentImage>);

struct Program {
  explicit Program(Platform& platform) : dos(platform) {}

  Platform& dos;
  JobRequest job;  // the resident copy reads nothing of it once resident
  ResidentImage resident;
  // SwapPath, fixed at installation and shown by STATUS, but kept beside
  // the image: it is text of any length (TMP can be long), which the fixed
  // block of plain bytes the service copies out at every sleep cannot
  // hold, and it names the file that block goes to, not part of it.
  std::string swapPath;
};

}  // namespace volka
