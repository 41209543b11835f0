// Free disk space in the four 16-bit fields of INT 21h 36h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace volka::gnulinux {

struct DiskFreeFields {
  std::uint16_t sectorsPerCluster = 0;  // AX
  std::uint16_t freeClusters = 0;       // BX
  std::uint16_t bytesPerSector = 0;     // CX
  std::uint16_t totalClusters = 0;      // DX

  bool operator==(const DiskFreeFields&) const = default;
};

// Byte counts as a DOS of the 2 GB era reports them: 512-byte sectors, the
// smallest cluster of 1..64 sectors that counts the whole disk in 65535
// clusters, and counts clamped to 65535 clusters of 32 KiB beyond that (a
// big disk shows as just under 2 GB, free space included).
DiskFreeFields ClampDiskFree(std::uint64_t freeBytes, std::uint64_t totalBytes);

// statvfs of a host directory (space an unprivileged user may fill);
// nullopt when the directory cannot be examined.
std::optional<DiskFreeFields> DiskFreeOf(const std::string& directory);

}  // namespace volka::gnulinux
