// The screen console on DOS: text at the cursor through the BIOS teletype
// (INT 10h, 0Eh), which redirection of standard output does not reach.
// CP437 bytes go to the screen as they are; the BIOS itself acts on BEL,
// BS, LF and CR, as the Linux console does.
#pragma once

#include <cstdint>
#include <string_view>

namespace volka::dos {

void ScreenWriteBios(std::string_view text);
void ScreenEndLineBios();
// BEL through the teletype: the BIOS sounds the speaker, no port is touched.
void BeepBios();
// Waits until the BIOS's tick count (0040:006C) has moved `ticks` times.
void WaitBiosTicks(std::uint16_t ticks);

}  // namespace volka::dos
