// FAULTRUN ACTION POINT N PROGRAM [ARGUMENTS]: runs PROGRAM (a full path)
// with INT 21h hooked, and at the N-th DOS call made at POINT (by anyone:
// the program, DOS on its behalf, a resident program it asks) does ACTION
// before the call goes on to DOS:
//   POINT   two hex digits, the function (AH): 59 (get extended error,
//           where a resident program's wake begins), 5D (5D0Ah, where one
//           ends); or X, a large transfer: 3Fh or 40h with CX >= 4096,
//           which only a swap of a program's image makes
//   ACTION  C  Ctrl-C typed: scan 2Eh, ASCII 03h into the BIOS keyboard
//              buffer (that call only)
//           B  Ctrl-Break pressed: what the BIOS's INT 9 does, the break
//              bit of 0040:0071 set and INT 1Bh raised (that call only)
//           F  the call fails, carry set and AX = 15h, drive not ready: a
//              swap drive gone (that call and every later one at POINT)
//           E  a critical error asked of the INT 24h in place, as DOS asks
//              it (that call only), once for each set of answers DOS may
//              allow in AH: Fail, Retry and Ignore (38h); Retry and Ignore
//              (30h); Retry alone (10h); none but Abort (00h)
//           -  nothing: the calls are only counted
// While the program runs, INT 23h is a handler of FAULTRUN's that asks DOS
// to end the running program, as the shell's would (without asking whether
// to end the batch). Afterwards one line on standard output, e.g.
//   FAULTRUN met=8 injected=1 pending=0 end=0
// (with E, then " answers=" and the four AL answers in that order, e.g.
// 3010: 0 Ignore, 1 Retry, 2 Abort, 3 Fail)
// met: the calls at POINT; injected: the ones ACTION was done at; pending:
// 1 when a Ctrl-C or a Ctrl-Break was left unseen by DOS (then taken away,
// so that the batch goes on undisturbed); end: how the program ended
// (INT 21h 4Dh's AH: 0 normally, 1 by Ctrl-C). The exit code is the
// program's.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/child_run.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

// The hook lives in the code and reaches its data through CS, whatever
// the caller's DS; it keeps every register of the caller but AX of a
// failed call.
asm(R"(
    .section .text.hooks, "ax", @progbits
    .code16
    .globl fault_dos_hook, fault_break_handler, fault_previous_dos
    .globl fault_action, fault_point, fault_target, fault_met, fault_injected
    .globl fault_answers
fault_dos_hook:
    cmpb $0xFF, %cs:fault_point
    jne 1f
    cmpb $0x3F, %ah
    je 2f
    cmpb $0x40, %ah
    jne 9f
2:  cmpw $4096, %cx
    jb 9f
    jmp 3f
1:  cmpb %ah, %cs:fault_point
    jne 9f
3:  incw %cs:fault_met
    pushw %ax
    movw %cs:fault_met, %ax
    cmpw %cs:fault_target, %ax
    popw %ax
    jb 9f
    je 4f
    cmpb $'F', %cs:fault_action
    jne 9f
4:  cmpb $'F', %cs:fault_action
    je 7f
    cmpb $'C', %cs:fault_action
    je 5f
    cmpb $'B', %cs:fault_action
    je 6f
    cmpb $'E', %cs:fault_action
    je 8f
    jmp 9f
5:  incw %cs:fault_injected
    pushw %ax
    pushw %cx
    movw $0x0500, %ax
    movw $0x2E03, %cx
    int $0x16
    popw %cx
    popw %ax
    jmp 9f
6:  incw %cs:fault_injected
    pushw %ds
    pushw $0x40
    popw %ds
    orb $0x80, 0x71
    popw %ds
    int $0x1B
    jmp 9f
7:  incw %cs:fault_injected
    movw $0x15, %ax
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)
    popw %bp
    iretw
8:  incw %cs:fault_injected
    pushw %ax
    movw $0x3880, %ax           # AL: drive 80h, a disk error
    int $0x24
    movb %al, %cs:fault_answers
    movw $0x3080, %ax
    int $0x24
    movb %al, %cs:fault_answers + 1
    movw $0x1080, %ax
    int $0x24
    movb %al, %cs:fault_answers + 2
    movw $0x0080, %ax
    int $0x24
    movb %al, %cs:fault_answers + 3
    popw %ax
9:  ljmpw *%cs:fault_previous_dos

# INT 23h: carry set and a far return, so DOS ends the running program.
fault_break_handler:
    stc
    lretw

    .p2align 2
fault_previous_dos:
    .long 0
fault_target:
    .word 0
fault_met:
    .word 0
fault_injected:
    .word 0
fault_action:
    .byte 0
fault_point:
    .byte 0
fault_answers:
    .byte 0xFF, 0xFF, 0xFF, 0xFF
    .code16gcc
    .text
)");

extern "C" {
extern char fault_dos_hook[], fault_break_handler[];
extern std::uint32_t fault_previous_dos;
extern std::uint16_t fault_target, fault_met, fault_injected;
extern std::uint8_t fault_action, fault_point;
extern std::uint8_t fault_answers[4];
}

namespace {

using volka::dos_tools::HexDigit;

using volka::dos_tools::Vector;

volka::dos_tools::Child child;

void SetVector(std::uint8_t number, std::uint32_t to) {
  std::uint16_t ax;
  asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "=a"(ax)
               : "a"(std::uint16_t(0x2500 | number)), "r"(std::uint16_t(to >> 16)),
                 "d"(std::uint16_t(to & 0xFFFF))
               : "memory", "cc");
}

std::uint32_t Here(const char* code) {
  return std::uint32_t{volka::dos_tools::CodeSegment()} << 16 | volka::dos_tools::Offset(code);
}

std::uint16_t BiosWord(std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%%bx), %0\n\tpopw %%es"
               : "=r"(value)
               : "r"(std::uint16_t(0x40)), "b"(offset)
               : "memory");
  return value;
}

void SetBiosWord(std::uint16_t offset, std::uint16_t value) {
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %0, %%es:(%%bx)\n\tpopw %%es"
               :
               : "r"(value), "r"(std::uint16_t(0x40)), "b"(offset)
               : "memory");
}

constexpr std::uint16_t KeyboardHead = 0x1A, KeyboardTail = 0x1C, BreakByte = 0x70;

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* const end = at + tail.length;
  while (at < end && *at == ' ') ++at;
  fault_action = at < end ? std::uint8_t(*at++) : 0;
  if (fault_action >= 'a' && fault_action <= 'z') fault_action = std::uint8_t(fault_action - 32);
  while (at < end && *at == ' ') ++at;
  if (at < end && (*at | 0x20) == 'x') {
    fault_point = 0xFF;
    ++at;
  } else if (end - at >= 2 && HexDigit(at[0]) >= 0 && HexDigit(at[1]) >= 0) {
    fault_point = std::uint8_t(HexDigit(at[0]) * 16 + HexDigit(at[1]));
    at += 2;
  } else {
    fault_action = 0;
  }
  fault_target = std::uint16_t(volka::dos_tools::DecimalWord(at, end));
  if ((fault_action != 'C' && fault_action != 'B' && fault_action != 'F' &&
       fault_action != 'E' && fault_action != '-') ||
      fault_target == 0) {
    volka::dos_tools::Line().Text("FAULTRUN: ACTION (C, B, F, E or -) POINT (XX or X) N PROGRAM").Write();
    return 255;
  }
  child.Parse(at, end);

  const std::uint32_t dos = Vector(0x21), onBreak = Vector(0x23);
  fault_previous_dos = dos;
  SetVector(0x23, Here(fault_break_handler));
  asm volatile("cli" ::: "memory");
  SetVector(0x21, Here(fault_dos_hook));
  asm volatile("sti" ::: "memory");
  const bool ran = child.Run();
  SetVector(0x21, dos);
  SetVector(0x23, onBreak);
  if (!ran) {
    volka::dos_tools::Line().Text("FAULTRUN: cannot run ").Text(child.Path()).Write();
    return 255;
  }
  const std::uint16_t ended = volka::dos_tools::Child::End();

  // A keystroke or a break bit that nobody took: gone before the shell
  // reads its next line.
  const bool keyLeft = BiosWord(KeyboardHead) != BiosWord(KeyboardTail);
  const bool breakLeft = (BiosWord(BreakByte) & 0x8000) != 0;
  asm volatile("cli" ::: "memory");
  SetBiosWord(KeyboardHead, BiosWord(KeyboardTail));
  SetBiosWord(BreakByte, std::uint16_t(BiosWord(BreakByte) & 0x7FFF));
  asm volatile("sti" ::: "memory");
  volka::dos_tools::Line line;
  line.Text("FAULTRUN met=")
      .Decimal(fault_met)
      .Text(" injected=")
      .Decimal(fault_injected)
      .Text(" pending=")
      .Decimal((fault_action == 'C' || fault_action == 'B') && (keyLeft || breakLeft) ? 1 : 0)
      .Text(" end=")
      .Decimal(ended >> 8);
  if (fault_action == 'E') {
    line.Text(" answers=");
    for (const std::uint8_t answer : fault_answers) line.Decimal(answer);
  }
  line.Write();
  return ended & 0xFF;
}
