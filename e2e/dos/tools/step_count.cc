// STEPS RESULT TRACE PROGRAM [TAIL]: loads PROGRAM (a full name) with
// INT 21h 4B01h, starts it with the trap flag set and counts, one trap an
// instruction, what it runs in its own code segment from its first
// instruction until it is about to read its first port (`in`), to make
// its first multiplex request (INT 2Fh, how a foreground run asks a
// resident copy) or to end (INT 21h 4Ch), whichever comes first. Writes
// one line to RESULT:
//
//   instructions N iterations N elsewhere N stop in|request|end|lost exit N
//
// instructions: the program's own, a repeated string instruction as one;
// iterations: the traps its repeated string instructions took beyond
// their first; elsewhere: instructions traced in other segments (DOS and
// the BIOS run with the trap flag clear, so this is normally 0); stop:
// what ended the count (lost: the program cleared the trap flag and never
// came back to it). TRACE gets the offset of every counted instruction, a
// 16-bit word each, in order (the first 32,767); "-" writes none. An
// INT is counted with the instruction after it, which runs before the
// next trap. A benchmark tool of the DOS rig's PCs: the counts do not
// depend on the PC's speed or load.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/child_run.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

extern "C" {
// Shared with the trap handler below, which reaches them through CS.
std::uint32_t step_own = 0;
std::uint32_t step_iterations = 0;
std::uint32_t step_elsewhere = 0;
std::uint16_t step_trace_segment = 0;
std::uint16_t step_trace_count = 0;
std::uint16_t step_child_cs = 0, step_child_ip = 0, step_child_ss = 0, step_child_sp = 0;
std::uint16_t step_child_psp = 0;
std::uint16_t step_last_cs = 0, step_last_ip = 0;
std::uint8_t step_stop = 0;  // 0 still counting, 1 at an `in`, 2 at the end, 3 at INT 2Fh
std::uint32_t step_saved_esp = 0;
void step_trap();
void step_child_ended();
void step_enter_child();
}

// The trap handler: the frame holds the next instruction's CS:IP; the one
// just run began where the last trap left off. It is 16-bit code of its
// own, entered from any segment.
asm(R"(
    .pushsection .text.step_trap, "ax", @progbits
    .code16
    .globl step_trap
step_trap:
    pushw %bp
    movw %sp, %bp
    pushw %ax
    pushw %bx
    pushw %es
    cmpb $0, %cs:step_stop
    jne .Lclear_trap
    movw %cs:step_last_cs, %es
    movw %cs:step_last_ip, %bx
    movw 2(%bp), %ax
    cmpw %ax, %bx
    jne .Lnew_instruction
    movw 4(%bp), %ax
    cmpw %ax, %cs:step_last_cs
    jne .Lnew_instruction
    addl $1, %cs:step_iterations  # a repeated string instruction, again
    jmp .Llook_ahead
.Lnew_instruction:
    movw %es, %ax
    cmpw %ax, %cs:step_child_cs
    je .Lown
    addl $1, %cs:step_elsewhere
    jmp .Llook_ahead
.Lown:
    call .Lrecord
    cmpb $0xCD, %es:(%bx)         # an INT: the instruction after it ran too
    jne .Llook_ahead
    addw $2, %bx
    call .Lrecord
.Llook_ahead:
    movw 4(%bp), %ax
    movw %ax, %cs:step_last_cs
    movw %ax, %es
    movw 2(%bp), %bx
    movw %bx, %cs:step_last_ip
    movw %cs:step_child_cs, %ax
    movw %es, %bx
    cmpw %ax, %bx
    jne .Ldone
    movw 2(%bp), %bx
.Lprefix:
    movb %es:(%bx), %al
    cmpb $0x66, %al
    je .Lskip
    cmpb $0x67, %al
    jne .Lopcode
.Lskip:
    incw %bx
    jmp .Lprefix
.Lopcode:
    andb $0xF6, %al               # E4h, E5h, ECh and EDh: IN
    cmpb $0xE4, %al
    je .Lport
    movw 2(%bp), %bx
    cmpw $0x2FCD, %es:(%bx)       # INT 2Fh: a request to a resident copy
    je .Lrequest
    cmpw $0x21CD, %es:(%bx)
    jne .Ldone
    cmpb $0x4C, -1(%bp)           # AH as the program left it
    jne .Ldone
    movb $2, %cs:step_stop
    jmp .Lclear_trap
.Lrequest:
    movb $3, %cs:step_stop
    jmp .Lclear_trap
.Lport:
    movb $1, %cs:step_stop
.Lclear_trap:
    andw $0xFEFF, 6(%bp)
.Ldone:
    popw %es
    popw %bx
    popw %ax
    popw %bp
    iretw
# Counts the instruction at BX and keeps its offset in the trace.
.Lrecord:
    addl $1, %cs:step_own
    pushw %ds
    pushw %di
    movw %cs:step_trace_segment, %di
    testw %di, %di
    jz 1f
    cmpw $0x7FFF, %cs:step_trace_count
    jae 1f
    movw %di, %ds
    movw %cs:step_trace_count, %di
    shlw $1, %di
    movw %bx, (%di)
    incw %cs:step_trace_count
1:  popw %di
    popw %ds
    ret

# Enters the loaded program with the trap flag set, as DOS would start it
# (DS = ES = its PSP, its SS:SP, CS:IP); comes back through its PSP's
# terminate address when it ends.
    .globl step_enter_child
step_enter_child:
    pushal
    movl %esp, %cs:step_saved_esp
    cli
    movw %cs:step_child_ss, %ss
    movw %cs:step_child_sp, %sp
    sti
    pushw $0x0302                 # IF and TF
    pushw %cs:step_child_cs
    pushw %cs:step_child_ip
    movw %cs:step_child_psp, %ax
    movw %ax, %ds
    movw %ax, %es
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    iretw
    .globl step_child_ended
step_child_ended:
    movw %cs, %ax
    cli
    movw %ax, %ss
    movl %cs:step_saved_esp, %esp
    sti
    movw %ax, %ds
    movw %ax, %es
    cld
    popal
    retl
    .code16gcc
    .popsection
)");

namespace {

using volka::dos_tools::CodeSegment;
using volka::dos_tools::ExecBlock;
using volka::dos_tools::Exec21;
using volka::dos_tools::Offset;
using volka::dos_tools::PutDecimal;
using volka::dos_tools::Vector;

struct [[gnu::packed]] LoadBlock {
  ExecBlock exec;
  std::uint16_t sp, ss, ip, cs;  // filled in by DOS
};

const char* Word(const char*& at, const char* end, char* into) {
  while (at < end && *at == ' ') ++at;
  char* start = into;
  while (at < end && *at != ' ' && *at != '\r') *into++ = *at++;
  *into = 0;
  return start;
}

char* PutText(char* at, const char* text) {
  while (*text != 0) *at++ = *text++;
  return at;
}

char resultName[80];
char traceName[80];
char program[80];
char childTail[128];  // length byte, text, CR
LoadBlock block;

void SetVector(std::uint8_t number, std::uint32_t vector) {
  asm volatile("pushw %%ds\n\tmovw %%cx, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(std::uint16_t(0x2500 | number)), "c"(std::uint16_t(vector >> 16)),
                 "d"(std::uint16_t(vector))
               : "memory", "cc");
}

void FarWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw %%ax, %%es:(%%bx)\n\tpopw %%es"
               :
               : "r"(segment), "b"(offset), "a"(value)
               : "memory");
}

// INT 21h 4B01h: loads, does not start. False when DOS refused.
bool Load() { return Exec21(0x4B01, &block, program); }

std::uint16_t CurrentPsp() {
  std::uint16_t bx;
  asm volatile("int $0x21" : "=b"(bx) : "a"(std::uint16_t(0x6200)) : "memory", "cc");
  return bx;
}

bool WriteFile(const char* name, std::uint16_t segment, std::uint16_t offset, std::uint16_t bytes) {
  std::uint16_t handle;
  bool failed;
  asm volatile("int $0x21" : "=a"(handle), "=@ccc"(failed) : "a"(std::uint16_t(0x3C00)), "c"(std::uint16_t(0)), "d"(name) : "memory");
  if (failed) return false;
  std::uint16_t ax;
  asm volatile("pushw %%ds\n\tmovw %%si, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "=a"(ax), "=@ccc"(failed)
               : "a"(std::uint16_t(0x4000)), "b"(handle), "c"(bytes), "d"(offset), "S"(segment)
               : "memory");
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x3E00)), "b"(handle) : "memory", "cc");
  return !failed;
}

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* end = at + tail.length;
  Word(at, end, resultName);
  Word(at, end, traceName);
  Word(at, end, program);
  unsigned n = 0;
  while (at < end && *at != '\r' && n < 126) childTail[1 + n++] = *at++;
  childTail[0] = char(n);
  childTail[1 + n] = '\r';
  const std::uint16_t segment = CodeSegment();
  const std::uint16_t ownPsp = CurrentPsp();

  // The first 64 KB are ours, then 64 KB of trace; the rest is the child's.
  std::uint16_t ax;
  bool failed;
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4A00)), "b"(std::uint16_t(0x1000)) : "memory", "cc");
  if (!(traceName[0] == '-' && traceName[1] == 0)) {
    asm volatile("int $0x21" : "=a"(ax), "=@ccc"(failed) : "a"(std::uint16_t(0x4800)), "b"(std::uint16_t(0x1000)) : "memory");
    if (failed) return 2;
    step_trace_segment = ax;
  }

  block.exec = {0, Offset(childTail), segment, 0x5C, segment, 0x6C, segment};
  if (!Load()) return 1;
  step_child_psp = CurrentPsp();
  if (step_child_psp == ownPsp) return 3;
  step_child_cs = block.cs;
  step_child_ip = block.ip;
  step_child_ss = block.ss;
  step_child_sp = block.sp;
  step_last_cs = block.cs;
  step_last_ip = block.ip;
  // Its end comes back here, not after the INT 21h that loaded it.
  FarWord(step_child_psp, 0x0A, Offset(reinterpret_cast<const void*>(&step_child_ended)));
  FarWord(step_child_psp, 0x0C, segment);
  const std::uint32_t oldTrap = Vector(1);
  SetVector(1, std::uint32_t{segment} << 16 | Offset(reinterpret_cast<const void*>(&step_trap)));
  step_enter_child();
  SetVector(1, oldTrap);
  asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x4D00)) : "memory", "cc");

  char line[128];
  char* out = PutText(line, "instructions ");
  out = PutDecimal(out, step_own);
  out = PutText(out, " iterations ");
  out = PutDecimal(out, step_iterations);
  out = PutText(out, " elsewhere ");
  out = PutDecimal(out, step_elsewhere);
  out = PutText(out, step_stop == 1   ? " stop in"
                     : step_stop == 2 ? " stop end"
                     : step_stop == 3 ? " stop request"
                                      : " stop lost");
  out = PutText(out, " exit ");
  out = PutDecimal(out, ax & 0xFF);
  *out++ = '\r';
  *out++ = '\n';
  if (!WriteFile(resultName, segment, Offset(line), std::uint16_t(out - line))) return 4;
  if (step_trace_segment != 0 &&
      !WriteFile(traceName, step_trace_segment, 0, std::uint16_t(step_trace_count * 2))) {
    return 5;
  }
  return 0;
}
