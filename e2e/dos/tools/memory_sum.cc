// MEMSUM N [BARE]: a program in the foreground that a resident program's
// timer wakes must leave as it was. It fills its own memory block with a
// pattern (all of it but its code and stack), then runs for N ticks of the
// BIOS timer: a busy loop that reads the tick count at 0040:006C with
// known values in FS and GS for the whole run and in ESI, EDI, EBP and the
// high words of EAX, EBX and EDX while it spins, and between the
// spins DOS calls whose answers may not change (the current PSP, the DTA,
// the version, the drive, the Ctrl-Break vector). Then it checks the
// pattern and writes one line per finding, or
//   intact: L loops in N ticks
// with exit code 0; 1 when memory changed, 2 registers, 3 a DOS answer.
// BARE leaves out the DOS calls: L then counts the reads the loop made,
// for a benchmark of how much time the wakes take from the foreground.
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/command_tail.h"
#include "e2e/dos/tools/tool_text.h"

extern "C" char __bss_end[];

namespace {

using volka::dos_tools::Line;

using volka::dos_tools::Ticks;

std::uint16_t OwnSegment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// The pattern's word at byte `offset` of a 64 KB chunk with `key`: it
// tells one chunk from another and one word from its neighbours.
// Fills `words` words from `offset` of `segment`, or checks them; the
// result is the offset of the first word that differs, or -1.
std::int32_t Pattern(bool check, std::uint16_t segment, std::uint16_t offset, std::uint16_t words) {
  const std::uint16_t key = std::uint16_t(segment * 0x9E3Bu);
  std::uint16_t at = offset, left = words;
  if (words == 0) return -1;
  if (!check) {
    asm volatile(
        "pushw %%es\n\tmovw %[segment], %%es\n"
        "1:\n\t"
        "movw %%di, %%ax\n\txorw %%dx, %%ax\n\trolw $5, %%ax\n\taddw %%dx, %%ax\n\t"
        "movw %%ax, %%es:(%%di)\n\taddw $2, %%di\n\tdecw %%cx\n\tjnz 1b\n\t"
        "popw %%es"
        : "+D"(at), "+c"(left)
        : [segment] "b"(segment), "d"(key)
        : "eax", "memory", "cc");
    return -1;
  }
  // A word that differs leaves the loop before CX counts it.
  asm volatile(
      "pushw %%es\n\tmovw %[segment], %%es\n"
      "1:\n\t"
      "movw %%di, %%ax\n\txorw %%dx, %%ax\n\trolw $5, %%ax\n\taddw %%dx, %%ax\n\t"
      "cmpw %%ax, %%es:(%%di)\n\tjne 2f\n\t"
      "addw $2, %%di\n\tdecw %%cx\n\tjnz 1b\n"
      "2:\n\tpopw %%es"
      : "+D"(at), "+c"(left)
      : [segment] "b"(segment), "d"(key)
      : "eax", "memory", "cc");
  return left != 0 ? std::int32_t{at} : -1;
}

std::uint8_t badRegisters;
std::uint16_t spinLimit;

// FS and GS hold these for the whole run, DOS calls included: compiled code
// never uses them, so only an interrupt handler that does not give them
// back can change them.
constexpr std::uint16_t FsValue = 0x1357, GsValue = 0x2468;

void LoadFsAndGs() {
  asm volatile("movw %0, %%fs\n\tmovw %1, %%gs" : : "r"(FsValue), "r"(GsValue));
}

// Reads the tick count until it changes or `spinLimit` reads were made,
// with known values in the registers compiled code does not keep across
// this loop (ESI, EDI, EBP, the high words of EAX, EBX and EDX); returns
// the reads made. A register found changed, FS and GS too, sets
// `badRegisters`.
std::uint32_t Spin() {
  std::uint32_t reads;
  asm volatile(
      "pushl %%ebp\n\tpushw %%es\n\t"
      "movw $0x40, %%ax\n\tmovw %%ax, %%es\n\t"
      "movl $0xA5C3F00F, %%esi\n\tmovl $0x3CC35AA5, %%edi\n\tmovl $0x0F1E2D3C, %%ebp\n\t"
      "movl $0x7E810000, %%eax\n\tmovl $0x6B920000, %%ebx\n\tmovl $0x5AC40000, %%edx\n\t"
      "movw %%es:0x6C, %%bx\n\tmovw %[limit], %%dx\n\txorl %%ecx, %%ecx\n"
      "1:\n\t"
      "incl %%ecx\n\tmovw %%es:0x6C, %%ax\n\tcmpw %%ax, %%bx\n\tjne 2f\n\tdecw %%dx\n\tjnz 1b\n"
      "2:\n\t"
      "movw %%fs, %%ax\n\tcmpw %[fs], %%ax\n\tjne 3f\n\t"
      "movw %%gs, %%ax\n\tcmpw %[gs], %%ax\n\tjne 3f\n\t"
      "cmpl $0xA5C3F00F, %%esi\n\tjne 3f\n\t"
      "cmpl $0x3CC35AA5, %%edi\n\tjne 3f\n\t"
      "cmpl $0x0F1E2D3C, %%ebp\n\tjne 3f\n\t"
      "shrl $16, %%eax\n\tcmpw $0x7E81, %%ax\n\tjne 3f\n\t"
      "shrl $16, %%ebx\n\tcmpw $0x6B92, %%bx\n\tjne 3f\n\t"
      "shrl $16, %%edx\n\tcmpw $0x5AC4, %%dx\n\tje 4f\n"
      "3:\n\tmovb $1, %[bad]\n"
      "4:\n\tpopw %%es\n\tpopl %%ebp"
      : "=c"(reads), [bad] "+m"(badRegisters)
      : [limit] "m"(spinLimit), [fs] "i"(FsValue), [gs] "i"(GsValue)
      : "eax", "ebx", "edx", "esi", "edi", "memory", "cc");
  return reads;
}

struct DosAnswers {
  std::uint16_t psp, dtaSegment, dtaOffset, version, drive, breakSegment, breakOffset;
  bool operator==(const DosAnswers&) const = default;
};

// One of the answers, by turns: each call asks DOS one question, so that
// the loop enters DOS often.
void Ask(unsigned which, DosAnswers& answers) {
  std::uint16_t ax, bx, es;
  switch (which % 5) {
    case 0:
      asm volatile("int $0x21" : "=a"(ax), "=b"(bx) : "a"(std::uint16_t(0x6200)) : "memory", "cc");
      answers.psp = bx;
      break;
    case 1:
      asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %2\n\tpopw %%es"
                   : "=a"(ax), "=b"(bx), "=r"(es)
                   : "a"(std::uint16_t(0x2F00))
                   : "memory", "cc");
      answers.dtaSegment = es;
      answers.dtaOffset = bx;
      break;
    case 2:
      asm volatile("int $0x21" : "=a"(ax), "=b"(bx) : "a"(std::uint16_t(0x3000)) : "ecx", "memory", "cc");
      answers.version = ax;
      break;
    case 3:
      asm volatile("int $0x21" : "=a"(ax) : "a"(std::uint16_t(0x1900)) : "memory", "cc");
      answers.drive = ax & 0xFF;
      break;
    default:
      asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %2\n\tpopw %%es"
                   : "=a"(ax), "=b"(bx), "=r"(es)
                   : "a"(std::uint16_t(0x3523))
                   : "memory", "cc");
      answers.breakSegment = es;
      answers.breakOffset = bx;
      break;
  }
}

// The pattern over the block: the rest of our own segment below the
// stack's 4 KB, then every paragraph above it up to the block's end (the
// segment at PSP:02h).
std::int32_t OverTheBlock(bool check, std::uint16_t& where) {
  const std::uint16_t own = OwnSegment();
  const auto start = std::uint16_t((reinterpret_cast<std::uintptr_t>(__bss_end) + 15) & ~15u);
  std::int32_t at = Pattern(check, own, start, std::uint16_t((0xF000 - start) / 2));
  if (at >= 0) {
    where = own;
    return at;
  }
  std::uint16_t top;
  asm volatile("movw 0x02, %0" : "=r"(top));
  for (std::uint32_t segment = own + 0x1000u; segment < top; segment += 0x1000) {
    const std::uint32_t paragraphs = top - segment < 0x1000 ? top - segment : 0x1000;
    const auto words = std::uint16_t(paragraphs == 0x1000 ? 0x8000 : paragraphs * 8);
    at = Pattern(check, std::uint16_t(segment), 0, words);
    if (at >= 0) {
      where = std::uint16_t(segment);
      return at;
    }
  }
  return -1;
}

}  // namespace

extern "C" int dos_main() {
  const volka::dos_tools::CommandTail tail = volka::dos_tools::ReadCommandTail();
  const char* at = tail.text;
  const char* end = at + tail.length;
  const std::uint32_t ticks = volka::dos_tools::DecimalWord(at, end);
  while (at < end && *at == ' ') ++at;
  const bool bare = at < end && (*at | 0x20) == 'b';
  spinLimit = bare ? 0xFFFF : 64;

  std::uint16_t segment = 0;
  OverTheBlock(false, segment);
  DosAnswers before{};
  for (unsigned i = 0; i < 5; ++i) Ask(i, before);
  DosAnswers now = before;
  std::uint32_t loops = 0;
  unsigned question = 0;
  LoadFsAndGs();
  std::uint16_t last = Ticks();
  for (std::uint32_t left = ticks; left > 0;) {
    loops += Spin();
    if (!bare) Ask(question++, now);
    const std::uint16_t tick = Ticks();
    if (tick != last) {
      const auto passed = std::uint16_t(tick - last);
      left = passed >= left ? 0 : left - passed;
      last = tick;
    }
  }
  const std::int32_t changed = OverTheBlock(true, segment);

  Line line;
  int exitCode = 0;
  if (changed >= 0) {
    line.Text("MEMORY changed at ").Hex(segment, 4).Text(":").Hex(std::uint32_t(changed), 4).Write();
    exitCode = 1;
  }
  if (badRegisters != 0) {
    line.Text("REGISTERS changed (FS, GS, ESI, EDI, EBP or a high word)").Write();
    if (exitCode == 0) exitCode = 2;
  }
  if (!(now == before)) {
    line.Text("DOS ANSWERS changed: PSP ").Hex(before.psp, 4).Text(" now ").Hex(now.psp, 4)
        .Text(", DTA ").Hex(before.dtaSegment, 4).Text(":").Hex(before.dtaOffset, 4)
        .Text(" now ").Hex(now.dtaSegment, 4).Text(":").Hex(now.dtaOffset, 4)
        .Text(", version ").Hex(before.version, 4).Text(" now ").Hex(now.version, 4)
        .Text(", drive ").Decimal(before.drive).Text(" now ").Decimal(now.drive)
        .Text(", INT 23h ").Hex(before.breakSegment, 4).Text(":").Hex(before.breakOffset, 4)
        .Text(" now ").Hex(now.breakSegment, 4).Text(":").Hex(now.breakOffset, 4)
        .Write();
    if (exitCode == 0) exitCode = 3;
  }
  if (exitCode == 0) line.Text("intact: ").Decimal(loops).Text(" loops in ").Decimal(ticks).Text(" ticks").Write();
  return exitCode;
}
