/*
 * Prints the settings in a fixed order on the screen console, and picks the wording of the swap
 * area, the ports and the tick unit from the values in `settings`.
 */
#include "resident/show_settings.h"

#include <string>

#include "shell/console_output.h"
#include "shell/fixed_hex.h"
#include "shell/identity.h"
#include "textutil/decimal_text.h"

namespace volka {

void ShowSettings(Platform& dos, const ResidentSettings& settings, std::string_view swapPath) {
  ScreenLine(dos, Banner);
  ScreenEndLine(dos);

  ScreenWrite(dos, "TSR Swap area      : ");
  // Any nonzero value means EMS, and `swapPath` is then not read, so it may be empty.
  if (settings.useEms != 0) {
    ScreenLine(dos, "EMS memory");
  } else {
    ScreenWrite(dos, swapPath);
    ScreenLine(dos, " file");
    ScreenLine(dos, "                    (very BAD idea... unless you use a RAM disk)");
  }

  // Equal ends print one address: 0378h..0378h gives "$0378", where 0300h..030Fh gives
  // "[$0300..$030F]".
  if (settings.firstPort == settings.lastPort) {
    ScreenWrite(dos, "Sampled I/O address: $");
    ScreenLine(dos, FixedHex(settings.firstPort, 4));
  } else {
    ScreenWrite(dos, "Sampled I/O range  : [$");
    ScreenWrite(dos, FixedHex(settings.firstPort, 4));
    ScreenWrite(dos, "..$");
    ScreenWrite(dos, FixedHex(settings.lastPort, 4));
    ScreenLine(dos, "]");
  }

  ScreenWrite(dos, "Sampling fr\x82quency : every ");  // 82h is the CP437 e acute
  ScreenWrite(dos, DecimalText(settings.ticks));
  ScreenWrite(dos, settings.ticks > 1 ? " ticks" : " tick");
  ScreenLine(dos, " (one tick is 1/18.2s)");
}

}  // namespace volka
