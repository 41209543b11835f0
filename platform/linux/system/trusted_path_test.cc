/*
 * Runs OpenTrustedDirectory on real directories, files and links in a scratch directory. Where the
 * walk should succeed, the opened descriptor is compared with the expected directory by device and
 * inode; where it should be refused, the fault's number and location are compared. Cases that need
 * another user's files can only be set up by root and are otherwise reported and passed over.
 */
#include "platform/linux/system/trusted_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/linux/system/descriptors.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

// Handed to each call and expected back in the fault, which shows that the location is carried
// through.
constexpr std::uint32_t Location = 0x3C;

class TrustedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.MakeDir("a");
    dir.MakeDir("a/b");
    dir.MakeFile("a/file");
  }

  // Another user's: the link or directory itself, not what it leads to.
  bool GiveAway(const std::string& name) const {
    // The id only has to differ from root's, which is also this user's whenever the call is made.
    // lchown changes a link itself, where chown would change its target.
    return geteuid() == 0 && lchown((dir / name).c_str(), 65534, 65534) == 0;
  }

  // The last entry is not followed, so the expected path must name the directory itself and not a
  // link to it.
  std::optional<FileId> IdOfPath(const std::string& name) const {
    return IdOfEntry(AT_FDCWD, (dir / name).c_str());
  }

  ScratchDir dir;
};

TEST_F(TrustedPathTest, FollowsOnlyWhatThisUserOrRootOwns) {
  const struct {
    const char* what;
    std::function<bool()> make;  // false: cannot be set up here
    std::string path;            // in the scratch directory
    std::string leadsTo;         // empty: refused with `fault`
    std::uint8_t fault = 0;
  } cases[] = {
      {"a directory", [] { return true; }, "a/b", "a/b"},
      {"dots on the way", [] { return true; }, "a/./b/../b/", "a/b"},
      {"our link, relative, with ..",
       [&] { return symlink("../a/b", (dir / "a/up").c_str()) == 0; }, "a/up", "a/b"},
      {"our link, absolute",
       [&] { return symlink((dir / "a").c_str(), (dir / "abs").c_str()) == 0; }, "abs/b", "a/b"},
      {"a link of another user's to our directory",
       [&] { return symlink((dir / "a").c_str(), (dir / "theirs").c_str()) == 0 &&
                    GiveAway("theirs"); },
       "theirs/b", "", FaultNumber::AccessDenied},
      {"another user's directory on the way",
       [&] { return mkdir((dir / "a/b/c").c_str(), 0755) == 0 && GiveAway("a/b"); }, "a/b/c",
       "", FaultNumber::AccessDenied},
      {"another user's directory at the end", [&] { return GiveAway("a/b"); }, "a/b", "",
       FaultNumber::AccessDenied},
      {"missing", [] { return true; }, "a/none/b", "", FaultNumber::PathNotFound},
      {"a file", [] { return true; }, "a/file", "", FaultNumber::PathNotFound},
      {"a file on the way", [] { return true; }, "a/file/b", "", FaultNumber::PathNotFound},
      {"a loop of links",
       [&] { return symlink("loop", (dir / "loop").c_str()) == 0; }, "loop", "",
       FaultNumber::PathNotFound},
  };
  for (const auto& c : cases) {
    // Builds the tree anew, because a case that ran removes it at its end and some cases change
    // owners or add links inside it.
    SetUp();
    if (!c.make()) {
      std::cout << "not set up here (needs root): " << c.what << "\n";
      continue;
    }
    // An empty `leadsTo` marks a refusal, and only then does `fault` count.
    if (c.leadsTo.empty()) {
      EXPECT_EQ(FaultOf([&] { OpenTrustedDirectory(dir / c.path, Location); }),
                (Fault{c.fault, Location}))
          << c.what;
    } else {
      const UniqueFd opened = OpenTrustedDirectory(dir / c.path, Location);
      // Comparing identities instead of names lets "a/./b/../b/" and "a/b" count as the same
      // directory.
      EXPECT_EQ(IdOf(opened.Get()), IdOfPath(c.leadsTo)) << c.what;
    }
    std::filesystem::remove_all(dir.Path());
    // remove_all takes the scratch directory away too, so it is made again for the next case to
    // fill.
    mkdir(dir.Path().c_str(), 0700);
  }
}

TEST_F(TrustedPathTest, RelativePathsStartAtTheCurrentDirectory) {
  // The current directory belongs to the whole process. This descriptor keeps the old one so that
  // fchdir can return to it at the end, without needing its path.
  const UniqueFd here(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(chdir((dir / "a").c_str()), 0);
  const UniqueFd opened = OpenTrustedDirectory("b", Location);
  EXPECT_EQ(IdOf(opened.Get()), IdOfPath("a/b"));
  ASSERT_EQ(fchdir(here.Get()), 0);
}

}  // namespace
}  // namespace volka::gnulinux
