/*
 * Drives a SwapArea through its life on real files: Locate opens the directory, Create makes the
 * file, Rewrite stands for a later sleep and Remove ends it. Locate has to come first, because
 * Create works in the directory it opened. The outcome is judged mostly from outside, by the
 * content and mode found at the name, with InFile and Named telling whether a file is held and
 * whether the name leads to it.
 */
#include "platform/host/swap_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>

#include "platform/fault.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::host {
namespace {

const std::array<std::byte, 5> Image = {std::byte{'i'}, std::byte{'m'}, std::byte{'a'},
                                         std::byte{'g'}, std::byte{'e'}};
// As long as Image, so after a rewrite the two can be told apart by content alone.
const std::array<std::byte, 5> Later = {std::byte{'l'}, std::byte{'a'}, std::byte{'t'},
                                         std::byte{'e'}, std::byte{'r'}};

class SwapAreaTest : public ::testing::Test {
 protected:
  std::string Swap() const { return dir / "~VOLKA.TMP"; }
  // Uses lstat so that a planted symbolic link reports its own type, not its target's. A missing
  // name gives 0, which no existing file has, since the type bits are set in a real mode.
  mode_t ModeOf(const std::string& path) const {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
  }

  ScratchDir dir;
  SwapArea swap;
};

TEST_F(SwapAreaTest, HoldsTheImageOwnerOnlyAndWritesItAgainWhenDeleted) {
  // The leftover has 42 bytes and mode 0644: reading back just "image" shows that no tail of it
  // stayed, and 0600 that its mode was not kept.
  dir.MakeFile("~VOLKA.TMP", "left by a copy that was killed, and longer", 0644);
  swap.Locate(Swap());
  swap.Create(Image);
  EXPECT_TRUE(swap.InFile());
  EXPECT_TRUE(swap.Named());
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");
  EXPECT_EQ(ModeOf(Swap()) & 07777, 0600u);

  swap.Rewrite(Later);
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "later");
  // Takes only the name away; the area still holds its descriptor, so Rewrite has to notice the
  // loss and make the file anew.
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
  // Both kinds of link lead here, so a write through either would change this text.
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
         // Giving a file away needs root, so the loop skips this case for other users.
         if (geteuid() == 0) chown(Swap().c_str(), 65534, 65534);
       }},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "another user's file" && geteuid() != 0) continue;
    c.plant();
    // Type and permissions together, compared after the rewrite to show that the planted entry
    // still stands.
    const mode_t planted = ModeOf(Swap());
    SwapArea area;
    area.Locate(Swap());
    area.Create(Image);
    EXPECT_TRUE(area.InFile()) << c.what;
    EXPECT_FALSE(area.Named()) << c.what;
    area.Rewrite(Later);
    EXPECT_EQ(ModeOf(Swap()), planted) << c.what;
    EXPECT_EQ(dir.Read("target"), "untouched") << c.what;

    // Unlike unlink, this also removes the planted directory; of a symbolic link it removes the
    // link itself.
    std::filesystem::remove(Swap());
    area.Rewrite(Later);
    EXPECT_TRUE(area.Named()) << c.what;
    EXPECT_EQ(dir.Read("~VOLKA.TMP"), "later") << c.what;
    area.Remove();
    EXPECT_FALSE(dir.Exists("~VOLKA.TMP")) << c.what;
  }
}

TEST_F(SwapAreaTest, RemovesOnlyWhatTheNameStillLeadsTo) {
  swap.Locate(Swap());
  swap.Create(Image);
  // Another copy's file at the name now, or a link put in its place.
  unlink(Swap().c_str());
  dir.MakeFile("~VOLKA.TMP", "a later copy's");
  // The area's own file has lost its name, so neither this image nor the removal below may reach
  // the newcomer.
  swap.Rewrite(Later);
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "a later copy's");
  swap.Remove();
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "a later copy's");
}

TEST_F(SwapAreaTest, MissingDirectoryIsPathNotFoundBeforeAnythingIsMade) {
  EXPECT_EQ(FaultOf([&] { swap.Locate(dir / "missing/~VOLKA.TMP"); }),
            (Fault{FaultNumber::PathNotFound, FaultLocation::CreateFile}));
  EXPECT_FALSE(swap.InFile());
  EXPECT_FALSE(dir.Exists("missing"));
}

}  // namespace
}  // namespace volka::host
