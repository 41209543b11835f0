// Where a swap file would go: the TMP or TEMP directory, else C:\, and the
// free space of its drive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace volka {

// `path` becomes the directory named by TMP (or, when TMP is empty, TEMP),
// folded to capitals, followed by `fileName`; a directory that is not an
// absolute one with a drive letter gives C:\. `freeBytes` is the free space
// of that drive.
void FindSwapFile(Platform& dos, std::string_view fileName, std::string& path,
                  std::uint32_t& freeBytes);

// Free bytes on DOS drive `drive` (1 = A:), from INT 21h 36h; 0 for an
// invalid drive.
std::uint32_t DiskFreeBytes(Platform& dos, std::int16_t drive);

}  // namespace volka
