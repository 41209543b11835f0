#include "platform/host/swap_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/fault.h"
#include "platform/host/scratch_dir_for_test.h"

namespace volka::host {
namespace {

const std::array<std::byte, 5> kImage = {std::byte{'i'}, std::byte{'m'}, std::byte{'a'},
                                         std::byte{'g'}, std::byte{'e'}};

TEST(SwapAreaTest, HoldsTheImageOwnerOnlyAndWritesItAgainWhenDeleted) {
  const ScratchDir dir;
  dir.MakeFile("~VOLKA.TMP", "left by a copy that was killed, and longer", 0644);
  SwapArea swap;
  swap.CreateFile(dir / "~VOLKA.TMP", kImage);
  EXPECT_TRUE(swap.InFile());
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");
  struct stat info {};
  ASSERT_EQ(stat((dir / "~VOLKA.TMP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  unlink((dir / "~VOLKA.TMP").c_str());
  swap.Rewrite(kImage);
  EXPECT_EQ(dir.Read("~VOLKA.TMP"), "image");

  swap.Remove();
  EXPECT_FALSE(dir.Exists("~VOLKA.TMP"));
  EXPECT_FALSE(swap.InFile());
}

TEST(SwapAreaTest, RefusesWhatIsNotAFileOfItsOwnAndLeavesNothing) {
  const ScratchDir dir;
  dir.MakeFile("target", "untouched");
  symlink((dir / "target").c_str(), (dir / "link").c_str());
  dir.MakeDir("directory");
  const struct {
    std::string name;
    std::uint8_t fault;
  } cases[] = {
      {"link", FaultNumber::AccessDenied},
      {"directory", FaultNumber::AccessDenied},
      {"missing/~VOLKA.TMP", FaultNumber::PathNotFound},
  };
  for (const auto& c : cases) {
    SwapArea swap;
    try {
      swap.CreateFile(dir / c.name, kImage);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.number, c.fault) << c.name;
      EXPECT_EQ(fault.location, FaultLocation::CreateFile) << c.name;
    }
    EXPECT_FALSE(swap.InFile()) << c.name;
  }
  EXPECT_EQ(dir.Read("target"), "untouched");
  EXPECT_TRUE(dir.Exists("link"));
  EXPECT_FALSE(dir.Exists("missing"));
}

}  // namespace
}  // namespace volka::host
