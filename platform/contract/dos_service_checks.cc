// The contract's checks of the software interrupts, the program's memory
// and the ports.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/contract/contract_checks.h"
#include "platform/dos_layout.h"
#include "platform/interrupts.h"

namespace volka::contract {
namespace {

using Vector = std::uint8_t;
constexpr Vector Dos = InterruptVector::Dos;

std::string Version(std::uint8_t major, std::uint8_t minor) {
  return Join({Decimal(major), minor < 10 ? ".0" : ".", Decimal(minor)});
}

std::string Bytes(Platform& dos, std::uint16_t segment, std::uint32_t offset, std::uint32_t count) {
  std::string bytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(dos.PeekByte(segment, static_cast<std::uint16_t>(offset + i)));
  }
  return bytes;
}

std::uint16_t Word(Platform& dos, std::uint16_t segment, std::uint32_t offset) {
  return static_cast<std::uint16_t>(dos.PeekByte(segment, static_cast<std::uint16_t>(offset)) |
                                    dos.PeekByte(segment, static_cast<std::uint16_t>(offset + 1))
                                        << 8);
}

// The zero-ended string at `offset`, within the segment; nullopt when no
// zero ends it there.
std::optional<std::string> String(Platform& dos, std::uint16_t segment, std::uint32_t offset) {
  std::string text;
  for (; offset < MaxEnvironmentSize; ++offset) {
    const std::uint8_t byte = dos.PeekByte(segment, static_cast<std::uint16_t>(offset));
    if (byte == 0) return text;
    text += static_cast<char>(byte);
  }
  return std::nullopt;
}

std::uint16_t PspSegment(CheckRun& run) { return run.Interrupt(Dos, {.ax = 0x6200}).bx; }

// Registers with a value in each, so that a change shows.
RegisterBlock Marked(std::uint16_t ax) {
  return {.ax = ax, .bx = 0xB0B0, .cx = 0xC0C0, .dx = 0xD0D0, .si = 0x5151, .di = 0xD1D1,
          .bp = 0xB9B9};
}

}  // namespace

// INT 21h 30h: AL major, AH minor.
void DosVersion(CheckRun& run) {
  const RegisterBlock regs = run.Interrupt(Dos, {.ax = 0x3000});
  const MachineSetup& setup = run.Setup();
  run.Expect(LowByte(regs.ax) == setup.dosMajor && HighByte(regs.ax) == setup.dosMinor,
             Join({"INT 21h 30h: AX ", Hex(regs.ax, 4), ", not DOS ",
                   Version(setup.dosMajor, setup.dosMinor), " (AL major, AH minor)"}));
}

// INT 21h 2Ch: CH hour, CL minute, DH second, DL hundredths.
void TimeOfDay(CheckRun& run) {
  const RegisterBlock regs = run.Interrupt(Dos, {.ax = 0x2C00});
  const struct {
    const char* field;
    std::uint8_t value;
    std::uint8_t most;
  } fields[] = {{"CH, the hour,", HighByte(regs.cx), 23},
                {"CL, the minute,", LowByte(regs.cx), 59},
                {"DH, the second,", HighByte(regs.dx), 59},
                {"DL, the hundredths,", LowByte(regs.dx), 99}};
  for (const auto& field : fields) {
    run.Expect(field.value <= field.most,
               Join({"INT 21h 2Ch: ", field.field, " is ", Decimal(field.value)}));
  }
}

// INT 21h 62h gives the PSP: INT 20h at 0, the command tail at 81h with
// its length at 80h and a CR behind it.
void ProgramSegmentPrefix(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::uint16_t psp = PspSegment(run);
  const std::string start = Bytes(dos, psp, 0, 2);
  run.Expect(start == "\xCD\x20",
             Join({"the PSP at ", Hex(psp, 4), " starts with ", Quoted(start), ", not INT 20h"}));
  const std::string_view tail = run.Setup().commandTail;
  const std::uint8_t length = dos.PeekByte(psp, PspOffset::TailLength);
  const std::string shown = Bytes(dos, psp, PspOffset::Tail, length);
  run.Expect(shown == tail, Join({"the command tail is ", Quoted(shown), ", not ", Quoted(tail)}));
  if (length < MaxTailLength) {
    run.Expect(dos.PeekByte(psp, static_cast<std::uint16_t>(PspOffset::Tail + length)) == '\r',
               "no CR ends the command tail");
  }
}

// The environment block at PSP:2Ch: its strings, an empty one, the count
// 0001h and the program's own path.
void EnvironmentBlock(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::uint16_t environment = Word(dos, PspSegment(run), PspOffset::EnvironmentSegment);
  const std::string wanted = Join({"TMP=", run.Setup().tmp});
  bool found = false;
  std::uint32_t at = 0;
  while (dos.PeekByte(environment, static_cast<std::uint16_t>(at)) != 0) {
    const std::optional<std::string> variable = String(dos, environment, at);
    if (!variable) {
      run.Fail("the environment block does not end within 64 KiB");
      return;
    }
    found = found || *variable == wanted;
    at += static_cast<std::uint32_t>(variable->size()) + 1;
  }
  run.Expect(found, Join({"no ", Quoted(wanted), " in the environment"}));
  const std::uint16_t count = Word(dos, environment, at + 1);
  run.Expect(count == 1,
             Join({"the word after the environment's strings is ", Hex(count, 4), ", not 0001h"}));
  const std::string path = String(dos, environment, at + 3).value_or("");
  const std::size_t cut = path.find_last_of("\\:");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  run.Expect(name == run.Setup().programName,
             Join({"the program's own path is ", Quoted(path), ", which does not end in ",
                   Quoted(run.Setup().programName)}));
}

// PeekBytes reads what PeekByte reads byte by byte: in the PSP, in the
// environment block from an even and an odd offset, up to the last byte
// of a segment, and nothing at all.
void FarBytes(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::uint16_t psp = PspSegment(run);
  const std::uint16_t environment = Word(dos, psp, PspOffset::EnvironmentSegment);
  const struct {
    const char* what;
    std::uint16_t segment, offset, count;
  } reads[] = {
      {"the PSP", psp, 0, 256},
      {"the environment block", environment, 0, 200},
      {"the environment block from an odd offset", environment, 3, 61},
      {"the PSP's segment up to its last byte", psp, 0xFFF0, 16},
      {"no byte", psp, PspOffset::Tail, 0},
  };
  for (const auto& read : reads) {
    std::array<std::uint8_t, 256> bytes{};
    dos.PeekBytes(read.segment, read.offset, std::span(bytes).first(read.count));
    const std::string got(bytes.begin(), bytes.begin() + read.count);
    run.Expect(got == Bytes(dos, read.segment, read.offset, read.count),
               Join({"PeekBytes of ", read.what, " reads ", Quoted(got), ", not what PeekByte reads"}));
  }
}

// INT 21h 35h answers in ES:BX and changes no other register. The EMS
// vector leads to the driver's segment, with its name at 0Ah, and to the
// driver's entry there, never to the header's first byte (the link to the
// next driver).
void InterruptVectors(CheckRun& run) {
  for (const Vector vector : {InterruptVector::ExpandedMemory, Vector{0x08}, Dos,
                              InterruptVector::Multiplex}) {
    const RegisterBlock sent = Marked(static_cast<std::uint16_t>(0x3500 | vector));
    const RegisterBlock got = run.Interrupt(Dos, sent);
    run.Expect(got.ax == sent.ax && got.cx == sent.cx && got.dx == sent.dx && got.si == sent.si &&
                   got.di == sent.di && got.bp == sent.bp,
               Join({"INT 21h 35h for vector ", Hex(vector, 2), " changed more than ES and BX: ",
                     Registers(got)}));
    if (vector != InterruptVector::ExpandedMemory) continue;
    const std::string name = Bytes(run.Dos(), got.es, EmsDeviceNameOffset, 8);
    if (run.Setup().expandedMemory) {
      run.Expect(name == EmsDeviceName, Join({"INT 67h's vector leads to segment ", Hex(got.es, 4),
                                              ", where ", Quoted(name), " stands at 0Ah"}));
      run.Expect(got.bx != 0, "INT 67h's vector leads to its driver's first byte, not its entry");
    } else {
      run.Expect(name != EmsDeviceName, "an EMS driver's name at ES:000Ah, with no EMS");
    }
  }
}

// INT 21h 36h for C:, which is also the default drive (0): AX sectors per
// cluster, BX free clusters, CX bytes per sector, DX the disk's clusters.
// The disk holds files, so it has fewer free clusters than clusters, unless
// both stand at the 65535 that a 16-bit count holds.
void FreeDiskSpace(CheckRun& run) {
  const RegisterBlock c = run.Interrupt(Dos, {.ax = 0x3600, .dx = 3});
  if (c.ax == 0xFFFF) {
    run.Fail("INT 21h 36h: drive C: is invalid");
    return;
  }
  const RegisterBlock standard = run.Interrupt(Dos, {.ax = 0x3600, .dx = 0});
  run.Expect(standard.ax == c.ax && standard.cx == c.cx && standard.dx == c.dx,
             Join({"INT 21h 36h: the default drive (DL 0) is not C: (DL 3): ",
                   Registers(standard), " against ", Registers(c)}));
  run.Expect(c.ax != 0 && c.cx != 0, Join({"INT 21h 36h: a cluster of no bytes: ", Registers(c)}));
  run.Expect(c.bx < c.dx || (c.bx == 0xFFFF && c.dx == 0xFFFF),
             Join({"INT 21h 36h: ", Decimal(c.bx), " free clusters (BX) of ", Decimal(c.dx),
                   " (DX, the disk's clusters) on a disk that holds files"}));
}

// INT 21h 36h for a drive DOS has no letter for: AX = FFFFh.
void InvalidDrive(CheckRun& run) {
  for (const std::uint16_t drive : {std::uint16_t{27}, std::uint16_t{255}}) {
    const RegisterBlock regs = run.Interrupt(Dos, {.ax = 0x3600, .dx = drive});
    run.Expect(regs.ax == 0xFFFF, Join({"INT 21h 36h for drive ", Decimal(drive), ": AX ",
                                        Hex(regs.ax, 4), ", not FFFFh"}));
  }
}

// INT 67h 40h and 42h: AH = 0, BX free pages of DX. Without an EMS driver
// the vector leads nowhere, and the registers stay as they were.
void ExpandedMemory(CheckRun& run) {
  const Vector ems = InterruptVector::ExpandedMemory;
  if (!run.Setup().expandedMemory) {
    for (const std::uint16_t function : {std::uint16_t{0x4000}, std::uint16_t{0x4200}}) {
      const RegisterBlock sent = Marked(function);
      const RegisterBlock got = run.Interrupt(ems, sent);
      run.Expect(got == sent, Join({"INT 67h ", Hex(function >> 8, 2),
                                    " with no EMS driver changed the registers: ", Registers(got)}));
    }
    return;
  }
  const RegisterBlock status = run.Interrupt(ems, {.ax = 0x4000});
  run.Expect(HighByte(status.ax) == 0, Join({"INT 67h 40h: AH ", Hex(HighByte(status.ax), 2)}));
  const RegisterBlock pages = run.Interrupt(ems, {.ax = 0x4200});
  run.Expect(HighByte(pages.ax) == 0, Join({"INT 67h 42h: AH ", Hex(HighByte(pages.ax), 2)}));
  run.Expect(pages.dx != 0 && pages.bx <= pages.dx,
             Join({"INT 67h 42h: ", Decimal(pages.bx), " free pages (BX) of ", Decimal(pages.dx),
                   " (DX)"}));
}

// INT 2Fh that no program answers hands every register back as it was.
void UnansweredMultiplex(CheckRun& run) {
  const RegisterBlock sent = Marked(0xE700);  // a multiplex number nothing here uses
  const RegisterBlock got = run.Interrupt(InterruptVector::Multiplex, sent);
  run.Expect(got == sent, Join({"INT 2Fh that nobody answers came back with ", Registers(got)}));
}

// PortIn reads a port of the ten-bit ISA space and one above it, and
// neither faults. (What a port reads is the machine's.)
void PortInput(CheckRun& run) {
  for (const std::uint16_t port : {std::uint16_t{0x0110}, std::uint16_t{0x0510}}) {
    std::uint8_t value = 0;
    run.Succeeds(Join({"PortIn(", Hex(port, 4), ")"}), [&] { value = run.Dos().PortIn(port); });
    static_cast<void>(value);
  }
}

}  // namespace volka::contract
