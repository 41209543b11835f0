// Files and handles through INT 21h: write (40h), directory search
// (4Eh, into a DTA of the program's own), delete (41h), rename (56h),
// create (3Ch) and close (3Eh). A call DOS refuses is a fault with DOS's
// error code at the function's number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace volka::dos {

// All bytes in one write request; a refused write is a fault, and so is a
// short one, which is how DOS tells of a full disk (fault 39). No bytes
// make no request: DOS would take it as "cut the file here".
void WriteToHandle(std::uint16_t handle, std::string_view bytes);

// nullopt when nothing matches (DOS errors 2, 3 and 18).
std::optional<DirEntry> FindFirstEntry(std::string_view name, std::uint8_t attributes);
void DeleteNamedFile(std::string_view name);
void RenameNamedFile(std::string_view from, std::string_view to);
std::uint16_t CreateFileForWriting(std::string_view name);
void CloseHandle(std::uint16_t handle) noexcept;

}  // namespace volka::dos
