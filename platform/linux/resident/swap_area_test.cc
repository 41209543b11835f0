#include "platform/linux/resident/swap_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>

#include "platform/fault.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

const std::array<std::byte, 5> Image = {std::byte{'i'}, std::byte{'m'}, std::byte{'a'},
                                         std::byte{'g'}, std::byte{'e'}};
const std::array<std::byte, 5> Later = {std::byte{'l'}, std::byte{'a'}, std::byte{'t'},
                                         std::byte{'e'}, std::byte{'r'}};

class SwapAreaTest : public ::testing::Test {
 protected:
  std::string Swap() const { return dir / "~VOLKA.TMP"; }
  mode_t ModeOf(const std::string& path) const {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
  }

  ScratchDir dir;
  SwapArea swap;
  const CopyUser self{geteuid(), getegid()};  // a copy that keeps this user
};

TEST_F(SwapAreaTest, HoldsTheImageOwnerOnlyAndWritesItAgainWhenDeleted) {
  dir.MakeFile("~VOLKA.TMP", "left by a copy that was killed, and longer", 0644);
  swap.Locate(Swap());
  swap.Create(Image, self);
  EXPECT_TRUE(swap.InFile());
  EXPECT_TRUE(swap.Named());
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");
  EXPECT_EQ(ModeOf(Swap()) & 07777, 0600u);

  swap.Rewrite(Later);
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "later");
  unlink(Swap().c_str());
  swap.Rewrite(Image);
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");

  swap.Remove();
  EXPECT_FALSE(dir.Exists("~VOLKA.TMP"));
  EXPECT_FALSE(swap.InFile());
}

// A name taken by something that is not a stale swap file of this user's
// is neither written through nor removed: the image goes to a file
// without a name until the name comes free.
TEST_F(SwapAreaTest, NameTakenBySomethingElseIsLeftAloneAndTakenWhenFree) {
  dir.MakeFile("target", "untouched");
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a symbolic link", [&] { symlink((dir / "target").c_str(), Swap().c_str()); }},
      {"a second link to a file", [&] { link((dir / "target").c_str(), Swap().c_str()); }},
      {"a directory", [&] { dir.MakeDir("~VOLKA.TMP"); }},
      {"a FIFO", [&] { mkfifo(Swap().c_str(), 0600); }},
      {"another user's file",
       [&] {
         dir.MakeFile("~VOLKA.TMP", "theirs", 0600);
         if (geteuid() == 0) chown(Swap().c_str(), 65534, 65534);
       }},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "another user's file" && geteuid() != 0) continue;
    c.plant();
    const mode_t planted = ModeOf(Swap());
    SwapArea area;
    area.Locate(Swap());
    area.Create(Image, self);
    EXPECT_TRUE(area.InFile()) << c.what;
    EXPECT_FALSE(area.Named()) << c.what;
    area.Rewrite(Later);
    EXPECT_EQ(ModeOf(Swap()), planted) << c.what;
    EXPECT_EQ(dir.Read("target"), "untouched") << c.what;

    std::filesystem::remove(Swap());
    area.Rewrite(Later);
    EXPECT_TRUE(area.Named()) << c.what;
    EXPECT_EQ(dir.Read("~VOLKA.TMP"), "later") << c.what;
    area.Remove();
    EXPECT_FALSE(dir.Exists("~VOLKA.TMP")) << c.what;
  }
}

// The swap file of a copy that still runs is not stale, however it looks:
// the next copy leaves it whole and in place, goes without a name while
// the first one lives, and takes the name once the first has let go.
TEST_F(SwapAreaTest, SwapFileOfALiveCopyIsNotTakenForAStaleOne) {
  swap.Locate(Swap());
  swap.Create(Image, self);
  SwapArea next;
  next.Locate(Swap());
  next.Create(Later, self);
  EXPECT_TRUE(swap.Named());
  EXPECT_FALSE(next.Named());
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");
  swap.Rewrite(Image);
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");

  swap.Remove();
  next.Rewrite(Later);
  EXPECT_TRUE(next.Named());
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "later");
  // And a copy killed while it held the name leaves a stale file again.
  SwapArea after;
  after.Locate(Swap());
  next = SwapArea();
  after.Create(Image, self);
  EXPECT_TRUE(after.Named());
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");
  after.Remove();
}

TEST_F(SwapAreaTest, RemovesOnlyWhatTheNameStillLeadsTo) {
  swap.Locate(Swap());
  swap.Create(Image, self);
  // Another copy's file at the name now, or a link put in its place.
  unlink(Swap().c_str());
  dir.MakeFile("~VOLKA.TMP", "a later copy's");
  swap.Rewrite(Later);
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "a later copy's");
  swap.Remove();
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "a later copy's");
}

// Root's copy gives up root once it has the file: the file becomes the
// copy's user's where that user may remove it again (a directory open to
// all, sticky like /tmp), and has no name at all anywhere else, so that
// nothing stays behind that the copy could not remove. A stale file of
// the copy's user is the copy's own to replace.
TEST_F(SwapAreaTest, RootsCopyKeepsANameOnlyWhereItsUserMayRemoveIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's copy becomes another user";
  const CopyUser copy{RootCopyUid, RootCopyGid};
  const struct {
    const char* what;
    mode_t directoryMode;
    bool named;
  } cases[] = {{"sticky and open to all", 01777, true},
               {"open to all", 0777, true},
               {"root's alone", 0755, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(dir.Path().c_str(), c.directoryMode), 0) << c.what;
    dir.MakeFile("~VOLKA.TMP", "left by a copy of root's that was killed", 0600);
    ASSERT_EQ(chown(Swap().c_str(), copy.uid, copy.gid), 0) << c.what;
    SwapArea area;
    area.Locate(Swap());
    area.Create(Image, copy);
    EXPECT_TRUE(area.InFile()) << c.what;
    EXPECT_EQ(area.Named(), c.named) << c.what;
    if (c.named) {
      struct stat info {};
      ASSERT_EQ(lstat(Swap().c_str(), &info), 0) << c.what;
      EXPECT_EQ(info.st_uid, copy.uid) << c.what;
      EXPECT_EQ(info.st_gid, copy.gid) << c.what;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << c.what;
      EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image") << c.what;
    } else {
      EXPECT_FALSE(dir.Exists("~VOLKA.TMP")) << c.what;
      area.Rewrite(Later);  // never named where the copy could not remove it
      EXPECT_FALSE(area.Named()) << c.what;
      EXPECT_FALSE(dir.Exists("~VOLKA.TMP")) << c.what;
    }
    area.Remove();
    EXPECT_FALSE(dir.Exists("~VOLKA.TMP")) << c.what;
  }
}

TEST_F(SwapAreaTest, DirectoryReachedThroughAnotherUsersLinkIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user's";
  dir.MakeDir("work");
  ASSERT_EQ(symlink((dir / "work").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(lchown((dir / "link").c_str(), 65534, 65534), 0);
  EXPECT_EQ(FaultOf([&] { swap.Locate(dir / "link/~VOLKA.TMP"); }),
            (Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile}));
  EXPECT_FALSE(swap.InFile());
}

TEST_F(SwapAreaTest, MissingDirectoryIsPathNotFoundBeforeAnythingIsMade) {
  EXPECT_EQ(FaultOf([&] { swap.Locate(dir / "missing/~VOLKA.TMP"); }),
            (Fault{FaultNumber::PathNotFound, FaultLocation::CreateFile}));
  EXPECT_FALSE(swap.InFile());
  EXPECT_FALSE(dir.Exists("missing"));
}

}  // namespace
}  // namespace volka::gnulinux
