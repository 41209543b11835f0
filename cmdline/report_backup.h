// The report file and its one backup generation.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace volka {

// True when a directory search finds `name`, hidden, system and directory
// entries included.
bool FileExists(Platform& dos, std::string_view name);

// True when the entry found for `name` does not carry the read-only bit.
bool NotReadOnly(Platform& dos, std::string_view name);

// Renames the existing file `name` to its base name + "." + `extension`,
// deleting an older backup first. False, with nothing changed, when that
// older backup is read-only. A failed delete or rename faults through.
bool MakeBackup(Platform& dos, std::string_view name, std::string_view extension);

}  // namespace volka
