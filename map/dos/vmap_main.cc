// VMAP.EXE: the map of volka's output on the DOS PC, from the same map
// code as volka-map (map/port_map, map/owners, map/render) and the DOS
// platform's runtime. start.S has checked the processor, set up the
// segment and the stack; here the runtime starts and then the program.
#include <cstdint>
#include <string>
#include <string_view>

#include "map/dos/dos_io.h"
#include "map/dos/dos_pc_view.h"
#include "map/dos/vmap_text.h"
#include "map/facts_text.h"
#include "map/pc_facts.h"
#include "map/port_map.h"
#include "platform/dos/runtime/runtime_start.h"
#include "platform/dos/services/dos_calls.h"
#include "platform/fault.h"

namespace volka::vmap {

namespace {

// 16.5 KB: uninitialised data, so the file does not carry it, and DOS
// starts VMAP only with room for it.
map::PortMap portMap;
char piece[1024];

struct Run {
  int exitCode = ExitRefused;
};

// One line to standard error, which DOS keeps on the screen: a message is
// seen, and stays out of the map's file, when the map is redirected.
void Say(std::string_view message) {
  std::string text(message);
  text += "\r\n";
  RegisterBlock regs;
  regs.ax = 0x4000;
  regs.bx = 2;
  regs.cx = static_cast<std::uint16_t>(text.size());
  regs.dx = dos::OffsetOf(text.data());
  regs.ds = regs.es = dos::ProgramSegment();
  dos::CallDos(regs);
}

std::string CommandTail() {
  RegisterBlock regs;
  regs.ax = 0x6200;
  regs.ds = regs.es = dos::ProgramSegment();
  dos::CallDos(regs);
  const std::uint16_t psp = regs.bx;
  std::string tail;
  const std::uint8_t length = dos::ReadFarByte(psp, 0x80);
  for (std::uint16_t i = 0; i < length && i < 127; ++i) {
    const char c = static_cast<char>(dos::ReadFarByte(psp, static_cast<std::uint16_t>(0x81 + i)));
    if (c == '\r') break;
    tail += c;
  }
  return tail;
}

// Reads the input into the map; the exit code of a refusal, or -1.
int ReadInput(const VmapOptions& options) {
  std::uint16_t handle = StandardInputHandle;
  const std::string_view name = options.file.empty() ? StandardInput : options.file;
  if (options.file.empty()) {
    if (IsConsoleInput(handle)) {
      Say(ConsoleInput);
      return ExitRefused;
    }
  } else {
    std::uint16_t error = 0;
    if (!OpenToRead(options.file, handle, error)) {
      Say(NotFound(options.file, error));
      return ExitRefused;
    }
  }
  map::LineReader reader(portMap);
  bool refused = false;
  std::uint16_t error = 0;
  for (;;) {
    std::uint16_t got = 0;
    if (!ReadPiece(handle, piece, sizeof piece, got)) {
      error = got;
      break;
    }
    if (got == 0) break;
    std::string_view text(piece, got);
    // Ctrl-Z ends a DOS text file; what follows it is not text.
    const std::size_t end = text.find('\x1A');
    if (!reader.Feed(text.substr(0, end))) {
      refused = true;
      break;
    }
    if (end != std::string_view::npos) break;
  }
  if (handle != StandardInputHandle) CloseInput(handle);
  if (error != 0) {
    Say(NotFound(name, error));
    return ExitRefused;
  }
  if (refused || !reader.Finish()) {
    Say(NotVolkasLine(name, reader.Line(), reader.Refused()));
    return ExitRefused;
  }
  return -1;
}

void Work(void* context) {
  Run& run = *static_cast<Run*>(context);
  const auto parsed = ParseTail(CommandTail());
  if (const std::string* problem = std::get_if<std::string>(&parsed)) {
    Say(*problem);
    run.exitCode = ExitRefused;
    return;
  }
  const VmapOptions& options = std::get<VmapOptions>(parsed);
  if (options.help) {
    Output output(false, 25);
    PutTextLines(HelpText, [&output](std::string_view line) { return output.Line(line); });
    output.Flush();
    run.exitCode = ExitMapped;
    return;
  }
  if (const int refused = ReadInput(options); refused >= 0) {
    run.exitCode = refused;
    return;
  }
  if (portMap.Empty()) {
    Say(NoPort);
    run.exitCode = ExitNoPort;
    return;
  }
  Output output(IsConsoleOutput(StandardOutputHandle), ScreenRows());
  const auto put = [&output](std::string_view line) { return output.Line(line); };
  if (PutMapLines(portMap, put) && !options.noFacts) {
    // What this PC says of itself, after the free blocks.
    DosPcView view;
    if (put("")) PutTextLines(map::PcFactsText(map::ReadPcFacts(view), ""), put);
  }
  output.Flush();
  run.exitCode = ExitMapped;
}

// A fault: no memory left, or a write DOS refused (a full disk). Said on
// standard error, as every message: standard output may be what failed.
void SayFault(const Fault& fault) {
  std::string text;
  if (fault.number == static_cast<std::uint8_t>(FaultNumber::OutOfMemory)) {
    text = "Not enough memory";
  } else if (fault.number == static_cast<std::uint8_t>(FaultNumber::DiskFull)) {
    text = "Cannot write the map: the disk is full";
  } else {
    text = "Cannot write the map (DOS error ";
    text += static_cast<char>('0' + fault.number / 100 % 10);
    text += static_cast<char>('0' + fault.number / 10 % 10);
    text += static_cast<char>('0' + fault.number % 10);
    text += ')';
  }
  Say(text);
}

}  // namespace

}  // namespace volka::vmap

extern "C" [[noreturn]] void volka_dos_start(std::uint32_t memoryEnd) {
  volka::dos::StartRuntime(memoryEnd);
  volka::vmap::Run run;
  if (const auto fault = volka::CatchFault(&volka::vmap::Work, &run)) {
    volka::vmap::SayFault(*fault);
    run.exitCode = volka::vmap::ExitRefused;
  }
  volka::dos::ExitToDos(static_cast<std::uint8_t>(run.exitCode));
}
