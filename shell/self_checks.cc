#include "shell/self_checks.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "shell/identity.h"
#include "shell/raise_error.h"
#include "textutil/dos_info.h"
#include "textutil/fold_upper.h"
#include "textutil/split_path.h"

namespace volka {

void RunSelfChecks(Platform& dos) {
  if (DosVersion(dos) < 310) RaiseError(Error::OldDos);
  // Folding keeps "\", ":" and "." as they are and makes no other byte
  // one of them, so the base name is the same cut before folding or after,
  // and only its bytes are folded.
  const std::string path = OwnExecutablePath(dos);
  const std::string_view name = BaseNameOf(FileNameOf(path));
  if (name.size() != ProgramName.size() ||
      !std::equal(name.begin(), name.end(), ProgramName.begin(),
                  [](char c, char capital) { return FoldUpper(c) == capital; })) {
    RaiseError(Error::NameChanged);
  }
}

}  // namespace volka
