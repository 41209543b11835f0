/*
 * Wraps the DOS and BIOS calls behind the program's input and output. The handle requests start
 * from one register block with the data segments already set, and a true result from CallDos is
 * taken as a refusal, with the error code in AX. Output gathers lines and writes them in bulk, so
 * a caller must call Flush after the last Line or the tail stays unwritten.
 */
#include "map/dos/dos_io.h"

#include <array>
#include <cstring>

#include "platform/dos/services/bios_console.h"
#include "platform/dos/services/dos_calls.h"
#include "platform/dos/services/dos_files.h"

namespace volka::vmap {

namespace {

using dos::CallDos;
using dos::OffsetOf;
using dos::ProgramSegment;

RegisterBlock Request(std::uint16_t ax) {
  RegisterBlock regs;
  regs.ax = ax;
  regs.ds = regs.es = ProgramSegment();
  return regs;
}

// INT 21h 4400h's device word, 0 for a file or a handle DOS refuses.
std::uint16_t DeviceWord(std::uint16_t handle) {
  RegisterBlock regs = Request(0x4400);
  regs.bx = handle;
  if (CallDos(regs)) return 0;
  return regs.dx;
}

constexpr std::uint16_t IsDevice = 0x80, ConsoleIn = 0x01, ConsoleOut = 0x02;

constexpr std::uint16_t BiosDataSegment = 0x40, RowsOffset = 0x84;

constexpr std::string_view Prompt = "-- More --";
constexpr char Escape = 0x1B, ControlC = 0x03;

// Whatever key comes next, through the BIOS (INT 16h 00h): its scan code
// and character; 0000h for Ctrl-Break.
std::uint16_t ReadKey() {
  RegisterBlock regs;
  regs.ax = 0x0000;
  regs.ds = regs.es = ProgramSegment();
  dos::volka_int_16(&regs);
  return regs.ax;
}

bool StopsListing(std::uint16_t key) {
  // An arrow key has character 0 but a nonzero scan code, so the whole word is compared with 0,
  // not the character. Esc arrives as 011Bh, whose low byte matches.
  const char c = static_cast<char>(LowByte(key));
  return key == 0 || c == Escape || c == ControlC;
}

// The most bytes gathered before a write; a screenful is about 2 KB.
constexpr std::size_t Gather = 2048;

}  // namespace

bool IsConsoleInput(std::uint16_t handle) {
  const std::uint16_t word = DeviceWord(handle);
  // For a disk file the low bits hold a drive number, so bit 0 means console input only when bit 7
  // marks a device.
  return (word & IsDevice) != 0 && (word & ConsoleIn) != 0;
}

bool IsConsoleOutput(std::uint16_t handle) {
  const std::uint16_t word = DeviceWord(handle);
  return (word & IsDevice) != 0 && (word & ConsoleOut) != 0;
}

bool OpenToRead(std::string_view name, std::uint16_t& handle, std::uint16_t& error) {
  std::array<char, 128> path{};
  // At most 127 characters fit, since the zero-filled array must keep one zero to end the path. A
  // zero inside the name would make DOS open a shorter one.
  if (name.size() >= path.size() || name.find('\0') != std::string_view::npos) {
    error = 3;  // no path DOS takes
    return false;
  }
  std::memcpy(path.data(), name.data(), name.size());
  RegisterBlock regs = Request(0x3D00);  // read only, compatibility mode
  regs.dx = OffsetOf(path.data());
  if (CallDos(regs)) {
    error = regs.ax;
    return false;
  }
  handle = regs.ax;
  return true;
}

bool ReadPiece(std::uint16_t handle, char* buffer, std::uint16_t size, std::uint16_t& got) {
  RegisterBlock regs = Request(0x3F00);
  regs.bx = handle;
  regs.cx = size;
  regs.dx = OffsetOf(buffer);
  const bool refused = CallDos(regs);
  // AX holds the byte count or, when DOS refuses, the error code, so the result must be tested
  // before `got` is used. A success with 0 bytes is the end of the input.
  got = regs.ax;
  return !refused;
}

void CloseInput(std::uint16_t handle) {
  RegisterBlock regs = Request(0x3E00);
  regs.bx = handle;
  CallDos(regs);
}

int ScreenRows() {
  const std::uint8_t last = dos::ReadFarByte(BiosDataSegment, RowsOffset);
  // The BIOS keeps the last row's number: 24 gives 25 rows, 49 gives 50.
  return last == 0 ? 25 : last + 1;
}

bool Output::Line(std::string_view line) {
  // Tested before the line is added, so the prompt appears only when another line follows. With 25
  // rows a page is 24 lines, which leaves one row for the prompt.
  if (pause_ && onPage_ == pageLines_) {
    // The gathered lines must reach the screen before the prompt does.
    Flush();
    dos::ScreenWriteBios(Prompt);
    const std::uint16_t key = ReadKey();
    // Back to column 0, blanks over the prompt, and back again, so the next line starts at the
    // left edge.
    dos::ScreenWriteBios("\r");
    dos::ScreenWriteBios(std::string(Prompt.size(), ' '));
    dos::ScreenWriteBios("\r");
    if (StopsListing(key)) return false;
    onPage_ = 0;
  }
  pending_ += line;
  pending_ += "\r\n";
  ++onPage_;
  if (pending_.size() >= Gather) Flush();
  return true;
}

void Output::Flush() {
  dos::WriteToHandle(StandardOutputHandle, pending_);
  pending_.clear();
}

}  // namespace volka::vmap
