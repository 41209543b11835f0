#include "platform/linux/services/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "platform/fault.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint8_t All =
    FileAttribute::Hidden | FileAttribute::System | FileAttribute::Directory;
constexpr uid_t Nobody = 65534;

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    here = open(disk.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    files.SetCurrentDirectory(here);
  }
  void TearDown() override { close(here); }

  ScratchDir disk;
  DosFiles files{{{'C', disk.Path()}, {'F', "/dev"}}};
  int here = -1;
};

// A link is looked at itself: what it shows tells nothing of what it leads
// to, which could be a file that only root may even look at.
TEST_F(DosFilesTest, FindFirstReportsDosAttributes) {
  disk.MakeFile("PLAIN.TXT");
  disk.MakeFile("LOCKED.TXT", "", 0444);
  disk.MakeDir("SUB");
  symlink("SUB", (disk / "LINK").c_str());
  symlink("LOCKED.TXT", (disk / "LOCKEDLINK").c_str());
  symlink("GONE", (disk / "DANGLING").c_str());
  const bool root = geteuid() == 0;
  if (root) {
    disk.MakeFile("THEIRS.TXT", "", 0666);
    chown((disk / "THEIRS.TXT").c_str(), Nobody, Nobody);
    symlink("PLAIN.TXT", (disk / "THEIRLINK").c_str());
    lchown((disk / "THEIRLINK").c_str(), Nobody, Nobody);
  }
  constexpr std::uint8_t Theirs = FileAttribute::Archive | FileAttribute::ReadOnly;
  const struct {
    const char* name;
    std::uint8_t search;
    std::optional<std::uint8_t> found;
  } cases[] = {
      {"PLAIN.TXT", 0, FileAttribute::Archive},
      {"LOCKED.TXT", 0, FileAttribute::Archive | FileAttribute::ReadOnly},
      {"SUB", All, FileAttribute::Directory},
      {"SUB", FileAttribute::Hidden, std::nullopt},  // directories only when asked for
      {"LINK", All, FileAttribute::Archive},
      {"LOCKEDLINK", All, FileAttribute::Archive},
      {"DANGLING", 0, FileAttribute::Archive},
      {"THEIRS.TXT", 0, Theirs},  // (needs root) writable, but not ours
      {"THEIRLINK", 0, Theirs},
      {"plain.txt", All, std::nullopt},                // relative names keep their case
      {"C:\\plain.txt", All, FileAttribute::Archive},  // absolute ones need not
      {"MISSING", All, std::nullopt},
      {"NODIR\\X", All, std::nullopt},
  };
  for (const auto& c : cases) {
    if (!root && std::string_view(c.name).starts_with("THEIR")) continue;
    const auto entry = files.FindFirst(c.name, c.search);
    ASSERT_EQ(entry.has_value(), c.found.has_value()) << c.name;
    if (entry) {
      EXPECT_EQ(entry->attributes, *c.found) << c.name;
    }
  }
  EXPECT_EQ(files.FindFirst("C:\\plain.txt", 0)->name, "PLAIN.TXT");
}

TEST_F(DosFilesTest, DeleteRemovesFilesOnly) {
  disk.MakeFile("VOLKA.BAK");
  disk.MakeFile("LOCKED.BAK", "", 0444);
  disk.MakeDir("DIR.BAK");
  symlink("LOCKED.BAK", (disk / "LINK.BAK").c_str());
  const bool root = geteuid() == 0;
  if (root) {
    disk.MakeFile("THEIRS.BAK", "theirs", 0666);
    chown((disk / "THEIRS.BAK").c_str(), Nobody, Nobody);
  }
  files.DeleteFile("VOLKA.BAK");
  EXPECT_FALSE(disk.Exists("VOLKA.BAK"));
  files.DeleteFile("LINK.BAK");  // the link, not what it leads to
  EXPECT_FALSE(disk.Exists("LINK.BAK"));
  EXPECT_TRUE(disk.Exists("LOCKED.BAK"));

  const struct {
    const char* name;
    std::uint8_t number;
  } refused[] = {
      {"DIR.BAK", FaultNumber::AccessDenied},       {"LOCKED.BAK", FaultNumber::AccessDenied},
      {"VOLKA.BAK", FaultNumber::FileNotFound},     {"NODIR\\VOLKA.BAK", FaultNumber::PathNotFound},
      {"E:\\VOLKA.BAK", FaultNumber::InvalidDrive},
      {"THEIRS.BAK", FaultNumber::AccessDenied},  // (needs root) writable, but not ours
  };
  for (const auto& c : refused) {
    if (!root && std::string_view(c.name) == "THEIRS.BAK") continue;
    EXPECT_EQ(FaultOf([&] { files.DeleteFile(c.name); }),
              (Fault{c.number, FaultLocation::DeleteFile}))
        << c.name;
  }
  EXPECT_TRUE(disk.Exists("DIR.BAK"));
  EXPECT_TRUE(disk.Exists("LOCKED.BAK"));
  if (root) {
    EXPECT_EQ(disk.Read("THEIRS.BAK"), "theirs");
  }
}

TEST_F(DosFilesTest, RenameNeverReplacesAnExistingName) {
  disk.MakeFile("VOLKA.RPT", "new");
  disk.MakeFile("VOLKA.BAK", "old");
  EXPECT_EQ(FaultOf([&] { files.RenameFile("VOLKA.RPT", "VOLKA.BAK"); }),
            (Fault{FaultNumber::AccessDenied, FaultLocation::RenameFile}));
  EXPECT_EQ(disk.Read("VOLKA.RPT"), "new");
  EXPECT_EQ(disk.Read("VOLKA.BAK"), "old");

  files.DeleteFile("VOLKA.BAK");
  files.RenameFile("VOLKA.RPT", "VOLKA.BAK");
  EXPECT_FALSE(disk.Exists("VOLKA.RPT"));
  EXPECT_EQ(disk.Read("VOLKA.BAK"), "new");

  EXPECT_EQ(FaultOf([&] { files.RenameFile("VOLKA.RPT", "X"); }).number, FaultNumber::FileNotFound);
  EXPECT_EQ(FaultOf([&] { files.RenameFile("VOLKA.BAK", "NODIR\\X"); }).number,
            FaultNumber::PathNotFound);

  if (geteuid() != 0) return;  // another user's file needs root to make
  disk.MakeFile("THEIRS.RPT", "theirs", 0666);
  chown((disk / "THEIRS.RPT").c_str(), Nobody, Nobody);
  EXPECT_EQ(FaultOf([&] { files.RenameFile("THEIRS.RPT", "THEIRS.BAK"); }),
            (Fault{FaultNumber::AccessDenied, FaultLocation::RenameFile}));
  EXPECT_EQ(disk.Read("THEIRS.RPT"), "theirs");
  EXPECT_FALSE(disk.Exists("THEIRS.BAK"));
}

TEST_F(DosFilesTest, CreatedFileReceivesEachWrite) {
  const std::uint16_t handle = files.CreateTextFile("VOLKA.RPT");
  EXPECT_GE(handle, 5);
  files.WriteHandle(handle, "line 1\r\n");
  EXPECT_EQ(disk.Read("VOLKA.RPT"), "line 1\r\n");  // on disk at once, not at close
  files.WriteHandle(handle, "line 2\r\n");
  files.CloseFile(handle);
  EXPECT_EQ(disk.Read("VOLKA.RPT"), "line 1\r\nline 2\r\n");
  files.CloseFile(handle);  // twice: nothing happens
}

// A file is made new, never opened by its name: whoever may write in the
// directory (a shared one, /tmp) could have put a link, a FIFO or a file of
// their own in the report's place, and the old report was moved aside.
TEST_F(DosFilesTest, CreateRefusesEveryNameThatExists) {
  disk.MakeFile("OLD.RPT", "kept");
  disk.MakeFile("LOCKED.RPT", "kept", 0444);
  disk.MakeDir("DIR.RPT");
  disk.MakeFile("target", "kept");
  symlink((disk / "target").c_str(), (disk / "LINK.RPT").c_str());
  symlink((disk / "nowhere").c_str(), (disk / "DANGLING.RPT").c_str());
  link((disk / "target").c_str(), (disk / "HARD.RPT").c_str());
  mkfifo((disk / "FIFO.RPT").c_str(), 0600);
  const bool root = geteuid() == 0;
  if (root) {
    disk.MakeFile("THEIRS.RPT", "theirs", 0666);
    chown((disk / "THEIRS.RPT").c_str(), 65534, 65534);
  }
  const struct {
    const char* name;
    std::uint8_t number;
  } refused[] = {
      {"OLD.RPT", FaultNumber::AccessDenied},     // a plain file of this user's too
      {"LOCKED.RPT", FaultNumber::AccessDenied},  // also when the tests run as root
      {"DIR.RPT", FaultNumber::AccessDenied},
      {"LINK.RPT", FaultNumber::AccessDenied},
      {"DANGLING.RPT", FaultNumber::AccessDenied},
      {"HARD.RPT", FaultNumber::AccessDenied},
      {"FIFO.RPT", FaultNumber::AccessDenied},  // with no reader: at once, not a hang
      {"F:\\NULL", FaultNumber::AccessDenied},  // a device
      {"THEIRS.RPT", FaultNumber::AccessDenied},
      {"NODIR\\VOLKA.RPT", FaultNumber::PathNotFound},
  };
  for (const auto& c : refused) {
    if (std::string_view(c.name) == "THEIRS.RPT" && !root) continue;
    EXPECT_EQ(FaultOf([&] { files.CreateTextFile(c.name); }),
              (Fault{c.number, FaultLocation::CreateFile}))
        << c.name;
  }
  EXPECT_EQ(disk.Read("OLD.RPT"), "kept");
  EXPECT_EQ(disk.Read("LOCKED.RPT"), "kept");
  EXPECT_EQ(disk.Read("target"), "kept");
  EXPECT_FALSE(disk.Exists("nowhere"));
  if (root) {
    EXPECT_EQ(disk.Read("THEIRS.RPT"), "theirs");
  }
}

// Whoever may write in the directory can link a file of root's (or of this
// user's) at the name, and take the link away again between the open and
// any look at the file: the file the link led to is never written.
TEST_F(DosFilesTest, ALinkThatComesAndGoesAtTheNameNeverLetsItsFileBeWritten) {
  disk.MakeFile("target", "kept");
  const std::string from = disk / "target", to = disk / "VOLKA.RPT";
  std::atomic<bool> stop = false;
  std::thread racer([&] {
    while (!stop) {
      link(from.c_str(), to.c_str());
      unlink(to.c_str());
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int made = 0, refused = 0;
  while (std::chrono::steady_clock::now() < until) {
    try {
      const std::uint16_t handle = files.CreateTextFile("VOLKA.RPT");
      files.WriteHandle(handle, "x");
      files.CloseFile(handle);
      ++made;
    } catch (const Fault& fault) {
      EXPECT_EQ(fault, (Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile}));
      ++refused;
    }
  }
  stop = true;
  racer.join();
  EXPECT_EQ(disk.Read("target"), "kept") << made << " made, " << refused << " refused";
  EXPECT_GT(made, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(DosFilesTest, RelativeNamesFollowTheCurrentDirectory) {
  disk.MakeDir("REQUESTER");
  const int requester = open((disk / "REQUESTER").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  files.SetCurrentDirectory(requester);
  files.CloseFile(files.CreateTextFile("VOLKA.RPT"));
  close(requester);
  EXPECT_TRUE(disk.Exists("REQUESTER/VOLKA.RPT"));
  EXPECT_FALSE(disk.Exists("VOLKA.RPT"));
}

TEST_F(DosFilesTest, FailedWritesAreFaults) {
  HandleTable handles;
  const std::uint16_t full = handles.Add(open("/dev/full", O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(FaultOf([&] { handles.Write(full, "x\r\n"); }),
            (Fault{FaultNumber::DiskFull, FaultLocation::WriteHandle}));
  handles.Close(full);
  EXPECT_EQ(FaultOf([&] { handles.Write(full, "x"); }).number, FaultNumber::InvalidHandle);
}

}  // namespace
}  // namespace volka::gnulinux
