/*
 * Checks the DOS version, then the executable's name; the first failure raises and ends the
 * checks.
 */
#include "shell/self_checks.h"

#include <string>

#include "shell/identity.h"
#include "shell/raise_error.h"
#include "textutil/dos_info.h"
#include "textutil/fold_upper.h"
#include "textutil/split_path.h"

namespace volka {

void RunSelfChecks(Platform& dos) {
  if (DosVersion(dos) < 310) RaiseError(Error::OldDos);
  // Folded because ProgramName is upper case and compared exactly.
  const std::string path = FoldUpper(OwnExecutablePath(dos));
  if (BaseNameOf(FileNameOf(path)) != ProgramName) RaiseError(Error::NameChanged);
}

}  // namespace volka
