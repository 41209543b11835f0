#include "platform/linux/services/disk_free.h"

#include <gtest/gtest.h>

namespace volka::gnulinux {
namespace {

TEST(DiskFreeTest, ClampsLikeADosOfTheTwoGigabyteEra) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  const struct {
    std::uint64_t freeBytes, totalBytes;
    DiskFreeFields fields;  // AX sectors/cluster, BX free, CX bytes/sector, DX total
  } cases[] = {
      {100 * 1024, 1 * MiB, {1, 200, 512, 2048}},
      {0, 1 * MiB, {1, 0, 512, 2048}},
      {50 * MiB, 100 * MiB, {4, 25600, 512, 51200}},
      {65535 * 512, 65535 * 512, {1, 65535, 512, 65535}},  // the most 512-byte clusters hold
      {32 * MiB, 32 * MiB, {2, 32768, 512, 32768}},        // one sector more: 1 KiB clusters
      {2048 * MiB, 4096 * MiB, {64, 65535, 512, 65535}},
      {1, 1ull << 40, {64, 0, 512, 65535}},      // a terabyte, nearly full
      {5 * MiB, 1 * MiB, {1, 2048, 512, 2048}},  // free never exceeds total
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampDiskFree(c.freeBytes, c.totalBytes), c.fields)
        << c.freeBytes << " of " << c.totalBytes;
  }
}

TEST(DiskFreeTest, ProductStaysBelowTwoGigabytes) {
  const DiskFreeFields huge = ClampDiskFree(1ull << 50, 1ull << 50);
  EXPECT_EQ(std::uint64_t{huge.freeClusters} * huge.sectorsPerCluster * huge.bytesPerSector,
            2147450880u);
}

TEST(DiskFreeTest, DirectoryThatCannotBeExaminedHasNoFields) {
  EXPECT_FALSE(DiskFreeOf("/nonexistent/volka/test"));
  EXPECT_TRUE(DiskFreeOf("/"));
}

}  // namespace
}  // namespace volka::gnulinux
