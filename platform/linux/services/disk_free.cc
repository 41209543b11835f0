/*
 * Fits a file system's size into 16-bit cluster counts: DiskFreeOf takes the figures from statvfs,
 * and ClampDiskFree does the rounding and limiting.
 */
#include "platform/linux/services/disk_free.h"

#include <sys/statvfs.h>

#include <algorithm>

namespace volka::gnulinux {

DiskFreeFields ClampDiskFree(std::uint64_t freeBytes, std::uint64_t totalBytes) {
  constexpr std::uint64_t Sector = 512;
  constexpr std::uint64_t MaxClusters = 0xFFFF;
  freeBytes = std::min(freeBytes, totalBytes);
  std::uint64_t sectorsPerCluster = 1;
  // 100 MiB is 204800 clusters of one sector, 102400 of two and 51200 of four, so the loop stops
  // at 4.
  while (sectorsPerCluster < 64 && totalBytes / (Sector * sectorsPerCluster) > MaxClusters) {
    sectorsPerCluster *= 2;
  }
  const std::uint64_t cluster = Sector * sectorsPerCluster;
  DiskFreeFields fields;
  fields.sectorsPerCluster = static_cast<std::uint16_t>(sectorsPerCluster);
  fields.bytesPerSector = static_cast<std::uint16_t>(Sector);
  // Rounds down: a single free byte counts as no cluster.
  fields.freeClusters = static_cast<std::uint16_t>(std::min(freeBytes / cluster, MaxClusters));
  fields.totalClusters = static_cast<std::uint16_t>(std::min(totalBytes / cluster, MaxClusters));
  return fields;
}

std::optional<DiskFreeFields> DiskFreeOf(const std::string& directory) {
  struct statvfs info {};
  if (statvfs(directory.c_str(), &info) != 0) return std::nullopt;
  // Block counts are in units of f_frsize; f_bsize serves when that is zero.
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return ClampDiskFree(static_cast<std::uint64_t>(info.f_bavail) * unit,
                       static_cast<std::uint64_t>(info.f_blocks) * unit);
}

}  // namespace volka::gnulinux
