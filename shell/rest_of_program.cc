#include "shell/rest_of_program.h"

#include "cmdline/parse_command_line.h"
#include "resident/foreground_command.h"
#include "resident/install_sampler.h"
#include "shell/error_handler.h"

namespace volka {

// The one table that names the rest; it is read only through the pointer
// the machine hands back, which no compiler sees through, so no call into
// the rest is made before the machine has brought it in. The DOS edition's
// link keeps it apart and refuses any other reference into the rest.
extern const RestOfProgram RestEntries;
const RestOfProgram RestEntries{&ShowHelp, &InstallSampler, &RunForegroundCommand,
                                &BackUpReportFile};

const RestOfProgram& BringInRest(Platform& dos) {
  return *static_cast<const RestOfProgram*>(dos.BringInWholeProgram(&RestEntries));
}

}  // namespace volka
