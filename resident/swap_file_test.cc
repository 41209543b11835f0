/*
 * Checks which directory and which drive FindSwapFile settles on, then the arithmetic of
 * DiskFreeBytes. The simulated drives each have a different free space, so the byte count alone
 * shows which drive was asked. Paths and sizes are checked together because a fallback has to
 * change both.
 */
#include "resident/swap_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "shell/identity.h"

namespace volka {
namespace {

// Each drive A:..E: reports a free space that names it: drive n has n * 1000 bytes.
void DrivesTellTheirNumber(TestDouble& dos) {
  // Drive 3 gets 3 clusters x 1000 sectors x 1 byte = 3000. Drives past E: stay unset, which is
  // why the x: row expects 0.
  for (std::uint8_t drive = 1; drive <= 5; ++drive) dos.SetDiskFree(drive, drive, 1000, 1);
}

TEST(FindSwapFileTest, DirectoryFromTmpOrTemp) {
  struct Case {
    std::vector<std::string> environment;
    const char* path;
    std::uint32_t freeBytes;  // tells the drive that was asked
  };
  // TMP=D:TEMP expects the 3000 of C:, not the 4000 of D:, since the rejected directory's letter
  // must not pick the drive.
  const Case cases[] = {
      {{}, "C:\\~VOLKA.TMP", 3000},
      {{"TEMP=e:\\temp\\"}, "E:\\TEMP\\~VOLKA.TMP", 5000},
      {{"TMP=d:\\tmp"}, "D:\\TMP\\~VOLKA.TMP", 4000},
      {{"TMP=e:\\"}, "E:\\~VOLKA.TMP", 5000},
      {{"TMP=C:"}, "C:\\~VOLKA.TMP", 3000},
      {{"TMP=\\TEMP"}, "C:\\~VOLKA.TMP", 3000},
      {{"TMP=D:TEMP"}, "C:\\~VOLKA.TMP", 3000},
      {{"TMP=tmp"}, "C:\\~VOLKA.TMP", 3000},
      {{"TEMP=e:\\temp", "TMP=d:\\tmp"}, "D:\\TMP\\~VOLKA.TMP", 4000},
      {{"TMP=", "TEMP=e:\\temp"}, "E:\\TEMP\\~VOLKA.TMP", 5000},
      {{"TMP=b:\\t\x82mp"}, "B:\\TEMP\\~VOLKA.TMP", 2000},  // folded, accent and all
      {{"TMP=x:\\swap"}, "X:\\SWAP\\~VOLKA.TMP", 0},         // invalid drive: no space
  };
  for (const Case& c : cases) {
    TestDouble dos;
    DrivesTellTheirNumber(dos);
    dos.SetEnvironment(c.environment);
    std::string path;
    // No row expects 12345, so a count left unwritten fails even where 0 is due.
    std::uint32_t freeBytes = 12345;
    FindSwapFile(dos, SwapFileName, path, freeBytes);
    const std::string label = c.environment.empty() ? "(none)" : c.environment.front();
    EXPECT_EQ(path, c.path) << label;
    EXPECT_EQ(freeBytes, c.freeBytes) << label;
  }
}

TEST(DiskFreeBytesTest, ClustersTimesSectorsTimesBytesUnsigned) {
  struct Case {
    std::uint16_t clusters, sectorsPerCluster, bytesPerSector;
    std::uint32_t bytes;
  };
  // 50000 clusters do not fit a signed 16-bit number, so a signed reading of the register would
  // spoil that product.
  const Case cases[] = {
      {0, 4, 512, 0},
      {2071, 169, 1, 349999},
      {50000, 7, 1, 350000},
      {65535, 64, 1024, 4294901760u},  // above 2 GiB: still a count, not negative
  };
  for (const Case& c : cases) {
    TestDouble dos;
    dos.SetDiskFree(4, c.clusters, c.sectorsPerCluster, c.bytesPerSector);
    EXPECT_EQ(DiskFreeBytes(dos, 4), c.bytes);
    EXPECT_EQ(DiskFreeBytes(dos, 3), 0u) << "an invalid drive has no space";
  }
}

}  // namespace
}  // namespace volka
