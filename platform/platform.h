// The machine as the program sees it: a DOS PC. Everything above platform/
// talks to the machine through this one interface and never learns which
// backend (the Linux host, the in-process test double, or DOS itself)
// stands behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/interrupts.h"
#include "platform/register_block.h"

namespace volka {

// DOS file attribute bits, as a directory search reports them.
namespace FileAttribute {
inline constexpr std::uint8_t ReadOnly = 0x01;
inline constexpr std::uint8_t Hidden = 0x02;
inline constexpr std::uint8_t System = 0x04;
inline constexpr std::uint8_t Directory = 0x10;
inline constexpr std::uint8_t Archive = 0x20;
}  // namespace FileAttribute

// One entry found by a directory search (INT 21h 4Eh).
struct DirEntry {
  std::uint8_t attributes = 0;
  std::string name;  // CP437, as DOS would show it
};

// Why the resident copy runs.
enum class WakeKind : std::uint16_t {
  Timer = 4,     // WakeTimer
  Request = 16,  // WakeRequest
};

// DOS handle of standard output.
inline constexpr std::uint16_t StdOutHandle = 1;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- The run ---------------------------------------------------------
  // Called once the program's error handler is in place. A fault the
  // machine found while it was being set up (a bad profile) is raised here,
  // so it reaches the handler before anything else runs.
  virtual void BeginRun() = 0;
  // End the program with this exit code (INT 21h 4Ch). While resident this
  // is ending the resident copy (EndResident first).
  [[noreturn]] virtual void Terminate(std::uint8_t exitCode) = 0;

  // --- Software interrupts and memory ----------------------------------
  // INT vector with the registers in `regs`; results come back in `regs`,
  // in DOS's registers. Every machine offers INT 21h 2Ch (the time), 30h
  // (AL major, AH minor), 35h (a vector in ES:BX, nothing else changed;
  // 67h's leads to the EMS driver's entry, with its name at ES:000Ah),
  // 36h (AX sectors per cluster, BX free clusters, CX bytes per sector,
  // DX the disk's clusters; AX = FFFFh for an invalid drive) and 62h (the
  // PSP in BX); INT 2Fh, the multiplex request, which hands every register
  // back as it was when nobody answers; INT 67h 40h and 42h where an EMS
  // driver is installed (without one the registers stay as they were).
  // platform/contract/ checks these promises on every machine.
  virtual void Interrupt(std::uint8_t vector, RegisterBlock& regs) = 0;
  // One byte of conventional memory (the PSP, the environment block, a
  // driver header). Memory the machine does not describe reads as zero.
  virtual std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) = 0;
  // The bytes from segment:offset on, as PeekByte reads them one by one;
  // `into` ends at the segment's end at the latest (offset + size <=
  // 10000h). A machine may read them in one go.
  virtual void PeekBytes(std::uint16_t segment, std::uint16_t offset,
                         std::span<std::uint8_t> into) {
    for (std::uint8_t& byte : into) byte = PeekByte(segment, offset++);
  }

  // --- I/O ports -------------------------------------------------------
  // One 8-bit input from a 16-bit port address. There is no output.
  virtual std::uint8_t PortIn(std::uint16_t port) = 0;

  // --- Screen console and handles --------------------------------------
  // CP437 text at the cursor of the screen console; no line end added.
  virtual void ScreenWrite(std::string_view text) = 0;
  // Ends the current screen line.
  virtual void ScreenEndLine() = 0;
  // One beep on the PC speaker.
  virtual void Beep() = 0;
  // Waits `ticks` ticks of the 18.2 Hz timer (a foreground run that asks a
  // busy resident copy again).
  virtual void WaitTicks(std::uint16_t ticks) = 0;
  // INT 21h 40h: write bytes to a handle (StdOutHandle, or one from
  // CreateTextFile) in one request. Faults when the write fails; a write to
  // a closed pipe on standard output is not a failure.
  virtual void WriteHandle(std::uint16_t handle, std::string_view bytes) = 0;

  // --- Files (DOS names, CP437) ----------------------------------------
  // INT 21h 4Eh: the first entry matching `name` whose attributes are
  // allowed by `attributes` (hidden, system and directory entries are found
  // only when asked for); nullopt when none matches.
  virtual std::optional<DirEntry> FindFirst(std::string_view name,
                                            std::uint8_t attributes) = 0;
  // INT 21h 41h. Faults when the file cannot be deleted.
  virtual void DeleteFile(std::string_view name) = 0;
  // INT 21h 56h, within one directory; faults when `to` exists already.
  virtual void RenameFile(std::string_view from, std::string_view to) = 0;
  // INT 21h 3Ch: create a file with ordinary attributes, or truncate it.
  // The host makes new files only and refuses an existing name (5).
  virtual std::uint16_t CreateTextFile(std::string_view name) = 0;
  // INT 21h 3Eh. Every byte already reached the file system at its write,
  // so closing cannot lose data and never faults.
  virtual void CloseFile(std::uint16_t handle) noexcept = 0;

  // --- The program's own parts ----------------------------------------
  // Makes the whole program callable and returns `entries`, the table of
  // the entries into the part a survey never runs (shell/rest_of_program.h).
  // A machine that holds the whole program from its start returns it at
  // once; the DOS edition first reads that part from its own file, and
  // faults with DOS's error when it cannot. The table comes back through
  // the machine so that no compiler sees through it to the functions
  // behind: it is the only way into them.
  virtual const void* BringInWholeProgram(const void* entries) { return entries; }

  // --- The resident service --------------------------------------------
  // Grow or shrink the program's memory block; the new size is not used.
  virtual void AdjustMemory(std::int32_t bytes) = 0;
  // Arm the request wake for INT 2Fh with these AX and DX.
  virtual void SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) = 0;
  // A timer wake every `ticks` ticks of the 18.2 Hz timer (replaces any
  // earlier interval).
  virtual void SetTimerWake(std::uint32_t ticks) = 0;
  virtual void DisarmTimerWake() = 0;
  // Stay resident with `image` (the program's resident state) swapped to
  // expanded memory, or else to a new hidden file at `swapPath` (a full DOS
  // path). The foreground process ends with exit code 0; the call returns,
  // in the resident copy, at its first wake. The image's bytes are read
  // again at every sleep.
  virtual void GoResident(std::string_view swapPath, std::span<const std::byte> image) = 0;
  // Swap out and sleep; returns at the next wake. Closes first every file
  // the wake created and left open (its bytes are in it already), as DOS
  // closes a program's files when it ends: no handle outlives the wake
  // that made it. Then hands the request registers back to the requester
  // of the current wake, if any.
  virtual void SleepUntilWake() = 0;
  virtual WakeKind WakeReason() = 0;
  // At any wake: the first vector the copy hooked that a program loaded
  // since has hooked over it, which keeps the copy from leaving memory;
  // nullopt when every one still leads to the copy (always, on a machine
  // whose service hooks none).
  virtual std::optional<std::uint8_t> HeldVector() = 0;
  // True when nothing stops a complete removal now.
  bool CanRemoveNow() { return !HeldVector().has_value(); }
  // The resident copy ends: the swap area released and every wake
  // disarmed, closing what the wake left open as a sleep does; when
  // CanRemoveNow holds, the copy is removed completely at once (vectors
  // back, memory freed) and a request wake's requester gets its answer as
  // it goes. Otherwise the service's kernel stays, inert.
  virtual void EndResident() = 0;
  // At a request wake: the requester's registers. What they hold at the
  // next sleep or end is the requester's answer.
  virtual RegisterBlock& RequestRegisters() = 0;
};

// Terminate for callers that must not return themselves: compilers do not
// carry [[noreturn]] through a virtual call.
[[noreturn]] inline void EndProgram(Platform& dos, std::uint8_t exitCode) {
  dos.Terminate(exitCode);
  std::abort();  // unreachable: every backend's Terminate ends the program
}

}  // namespace volka
