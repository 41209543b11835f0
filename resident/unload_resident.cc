#include "resident/unload_resident.h"

#include <optional>

#include "shell/console_output.h"
#include "shell/error_handler.h"
#include "shell/fixed_hex.h"
#include "shell/raise_error.h"

namespace volka {

void UnloadResident(Program& program) {
  Platform& dos = program.dos;

  ScreenWrite(dos, UninstallingText);
  ScreenWrite(dos, Title);
  ScreenLine(dos, UninstallingEnd);

  if (const std::optional<std::uint8_t> held = dos.HeldVector()) {
    ScreenWrite(dos, Title);
    ScreenWrite(dos, HeldVectorBefore);
    ScreenWrite(dos, FixedHex(*held, 2));
    ScreenWrite(dos, HeldVectorAfter);
    // The requester sends CX = 0 and ends with CX when it comes back otherwise.
    dos.RequestRegisters().cx = ExitCodeFor(Error::UnloadFailed);
    return;
  }
  dos.EndResident();
  EndProgram(dos, ExitCodeFor(100));
}

}  // namespace volka
