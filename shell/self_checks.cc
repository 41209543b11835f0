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
  std::string drive, directory, file, baseName, extension;
  SplitPath(FoldUpper(OwnExecutablePath(dos)), drive, directory, file);
  SplitFileName(file, baseName, extension);
  if (baseName != ProgramName) RaiseError(Error::NameChanged);
}

}  // namespace volka
