#include "platform/linux/services/dos_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fault.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

class DosPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.MakeDir("Util");
    disk.MakeFile("Util/Volka.Exe");
    disk.MakeFile("Util/volka.exe");  // an exact spelling wins over others
    disk.MakeDir("Util/caf\xC3\xA9");
    disk.MakeFile("Util/caf\xC3\xA9/x");
  }

  ScratchDir disk;
  DosPaths paths{{{'C', disk.Path()}, {'D', disk / "Util"}}};
};

TEST_F(DosPathsTest, AbsoluteNamesMatchEachComponentWithoutRegardToCase) {
  const struct {
    const char* dosName;
    std::string hostPath;
  } cases[] = {
      {"C:\\UTIL\\VOLKA.EXE", disk / "Util/Volka.Exe"},  // first in byte order
      {"C:\\util\\volka.exe", disk / "Util/volka.exe"},  // exact spelling
      {"c:\\Util\\Volka.Exe", disk / "Util/Volka.Exe"},
      {"C:\\UTIL\\CAF\x90\\X", disk / "Util/caf\xC3\xA9/x"},
      {"C:\\UTIL\\NEW.TXT", disk / "Util/NEW.TXT"},  // not there: as given
      {"C:\\NOPE\\NEW.TXT", disk / "NOPE/NEW.TXT"},
      {"C:\\UTIL\\.\\..\\UTIL\\", disk / "Util"},
      {"D:VOLKA.EXE", disk / "Util/Volka.Exe"},  // drive-relative: from its root
      {"\\UTIL", disk / "Util"},                 // rooted: the default drive
      {"C:\\", disk.Path()},
  };
  for (const auto& c : cases) {
    const HostName host = paths.Resolve(c.dosName, AT_FDCWD, 0x4E);
    EXPECT_EQ(host.directory, AT_FDCWD) << c.dosName;
    EXPECT_EQ(host.path, c.hostPath) << c.dosName;
  }
}

// In a directory other users write to as well, a name of theirs never
// wins over ours by its spelling; theirs is taken only when nothing else
// matches (and the swap directory is then refused where it is opened).
TEST_F(DosPathsTest, OursOrRootsComeBeforeAnotherUsersWhateverTheSpelling) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make entries of another user's";
  disk.MakeDir("WORK");
  disk.MakeDir("work");
  disk.MakeDir("Only");
  ASSERT_EQ(chown((disk / "WORK").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((disk / "Only").c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink("/", (disk / "Link").c_str()), 0);
  ASSERT_EQ(lchown((disk / "Link").c_str(), 65534, 65534), 0);
  disk.MakeDir("link");
  const struct {
    const char* dosName;
    std::string hostPath;
  } cases[] = {
      {"C:\\WORK\\~VOLKA.TMP", disk / "work/~VOLKA.TMP"},  // the exact spelling is theirs
      {"C:\\work", disk / "work"},
      {"C:\\ONLY", disk / "Only"},  // nothing else matches
      {"C:\\LINK", disk / "link"},  // a link of theirs is theirs too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths.Resolve(c.dosName, AT_FDCWD, 0x3C).path, c.hostPath) << c.dosName;
  }
}

TEST_F(DosPathsTest, RelativeNamesKeepTheirCaseAndTheirDirectory) {
  const HostName host = paths.Resolve("SUB\\volka.rpt", 7, 0x3C);
  EXPECT_EQ(host.directory, 7);
  EXPECT_EQ(host.path, "SUB/volka.rpt");
  EXPECT_EQ(paths.Resolve("VOLKA.RPT", AT_FDCWD, 0x3C).path, "VOLKA.RPT");
}

TEST_F(DosPathsTest, UnmappedDriveAndEscapeAboveTheRootFault) {
  const struct {
    const char* dosName;
    std::uint8_t number;
  } cases[] = {
      {"E:\\X", FaultNumber::InvalidDrive},
      {"1:X", FaultNumber::InvalidDrive},
      {"C:\\..\\X", FaultNumber::PathNotFound},
      {"D:\\A\\..\\..\\X", FaultNumber::PathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FaultOf([&] { paths.Resolve(c.dosName, AT_FDCWD, 0x41); }), (Fault{c.number, 0x41u}))
        << c.dosName;
  }
}

}  // namespace
}  // namespace volka::gnulinux
