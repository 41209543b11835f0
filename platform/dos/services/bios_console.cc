#include "platform/dos/services/bios_console.h"

#include "platform/dos/services/dos_calls.h"

namespace volka::dos {

namespace {

// The BIOS data area: the page the screen shows.
constexpr std::uint16_t BiosDataSegment = 0x40;
constexpr std::uint16_t ActivePageOffset = 0x62;
constexpr std::uint8_t LightGrey = 0x07;  // the colour, in graphics modes only
constexpr std::uint16_t TickCountOffset = 0x6C;

void Teletype(char c) {
  RegisterBlock regs;
  regs.ax = MakeWord(0x0E, static_cast<std::uint8_t>(c));
  regs.bx = MakeWord(ReadFarByte(BiosDataSegment, ActivePageOffset), LightGrey);
  regs.ds = regs.es = ProgramSegment();
  volka_int_10(&regs);
}

}  // namespace

void ScreenWriteBios(std::string_view text) {
  for (const char c : text) Teletype(c);
}

void ScreenEndLineBios() {
  Teletype('\r');
  Teletype('\n');
}

void BeepBios() { Teletype('\a'); }

void WaitBiosTicks(std::uint16_t ticks) {
  std::uint16_t last = ReadFarWord(BiosDataSegment, TickCountOffset);
  while (ticks > 0) {
    const std::uint16_t now = ReadFarWord(BiosDataSegment, TickCountOffset);
    if (now != last) {
      last = now;
      --ticks;
    }
  }
}

}  // namespace volka::dos
