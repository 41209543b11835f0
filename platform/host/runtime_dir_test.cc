/*
 * Runs OpenRuntimeDirectory on real directories, both in scratch space and at the actual /tmp
 * fallback. Refusal turns the outcome into a value, nullopt for success or else the fault number,
 * and file ids show whether the returned descriptor leads to the expected path. The two tables
 * hold functions that set a case up just before it runs; a case that cannot be set up is reported
 * and passed over.
 */
#include "platform/host/runtime_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/host/descriptors.h"
#include "test_support/scratch_dir.h"

namespace volka::host {
namespace {

// The fault OpenRuntimeDirectory raises for `xdg`, or nullopt; `opened`
// receives the directory when there is none.
std::optional<std::uint8_t> Refusal(const std::string& xdg, UniqueFd* opened = nullptr) {
  try {
    UniqueFd directory = OpenRuntimeDirectory(xdg);
    if (opened != nullptr) *opened = std::move(directory);
    return std::nullopt;
  } catch (const Fault& fault) {
    // Checked here so that every refusal in these tests is also held to its location.
    EXPECT_EQ(fault.location, FaultLocation::Multiplex);
    return fault.number;
  }
}

std::optional<FileId> IdOfPath(const std::string& path) {
  return IdOfEntry(AT_FDCWD, path.c_str());
}

TEST(RuntimeDirTest, MakesVolkaPrivateInATrustedXdgRuntimeDirAndAcceptsItAgain) {
  const ScratchDir xdg;  // mkdtemp: 0700, ours
  const mode_t oldMask = umask(0777);  // even a mask that takes the owner's bits
  UniqueFd first;
  EXPECT_EQ(Refusal(xdg.Path(), &first), std::nullopt);
  // The mask belongs to the whole process, so it is put back before an ASSERT can leave the test.
  umask(oldMask);
  struct stat info {};
  ASSERT_EQ(lstat((xdg / "volka").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(IdOf(first.Get()), IdOfPath(xdg / "volka"));

  // The second call finds the directory there, so this time its owner and mode are checked instead
  // of being set.
  UniqueFd again;
  EXPECT_EQ(Refusal(xdg.Path(), &again), std::nullopt);
  EXPECT_EQ(IdOf(again.Get()), IdOfPath(xdg / "volka"));
}

// A variable that another user could steer, or that does not say where it
// is, is not used: the directory is then /tmp/volka-<uid>.
TEST(RuntimeDirTest, UntrustedXdgRuntimeDirFallsBackToTmp) {
  const ScratchDir base;
  const std::string fallback = "/tmp/volka-" + std::to_string(geteuid());
  const struct {
    const char* what;
    std::function<std::string()> make;  // the value; empty: cannot be set up here
  } cases[] = {
      {"unset", [] { return std::string(); }},
      {"relative", [] { return std::string("run"); }},
      {"open to others",
       [&] {
         base.MakeDir("open");
         // 0755 leaves 055 for group and others, enough to have the value passed over. chmod sets
         // this exactly, whatever the umask.
         chmod((base / "open").c_str(), 0755);
         return base / "open";
       }},
      {"missing", [&] { return base / "missing"; }},
      {"another user's",
       [&] {
         base.MakeDir("theirs");
         chmod((base / "theirs").c_str(), 0700);
         // The mode is private, so only the owner differs; giving a directory away takes root.
         return geteuid() == 0 && chown((base / "theirs").c_str(), 65534, 65534) == 0
                    ? base / "theirs"
                    : std::string();
       }},
  };
  for (const auto& c : cases) {
    const std::string value = c.make();
    // An empty value means the setup failed, except for "unset", where the empty string is the
    // case itself.
    if (value.empty() && std::string(c.what) != "unset") {
      std::cout << "not set up here (needs root): " << c.what << "\n";
      continue;
    }
    UniqueFd opened;
    ASSERT_EQ(Refusal(value, &opened), std::nullopt) << c.what;
    EXPECT_EQ(IdOf(opened.Get()), IdOfPath(fallback)) << c.what;
    if (!value.empty()) {
      // Nothing may have been made inside the directory that was passed over.
      EXPECT_FALSE(IdOfPath(value + "/volka")) << c.what;
    }
  }
}

TEST(RuntimeDirTest, RefusesAVolkaDirectoryOthersCouldSeeOrSteer) {
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;  // false: cannot be set up here
  } cases[] = {
      {"open to others",
       [](const std::string& p) {
         return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0755) == 0;
       }},
      {"open to the group",
       [](const std::string& p) {
         // A single group bit, search without read, is already too much.
         return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0710) == 0;
       }},
      {"a symbolic link to a private directory",
       [](const std::string& p) {
         // The target would pass on its own, so the refusal is due to the link alone.
         return mkdir((p + "-real").c_str(), 0700) == 0 &&
                symlink((p + "-real").c_str(), p.c_str()) == 0;
       }},
      {"a file",
       [](const std::string& p) {
         // Owned by this user and closed to others, so only its type is wrong.
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         return fd >= 0 && close(fd) == 0;
       }},
      {"another user's",
       [](const std::string& p) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 &&
                chown(p.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    // A new parent for each case, so that no entry named volka is left from the one before.
    const ScratchDir xdg;
    if (!c.make(xdg / "volka")) {
      std::cout << "not set up here (needs root): " << c.what << "\n";
      continue;
    }
    // The parent passes its checks here, so a bad entry inside it has to be a fault, with no
    // retreat to /tmp.
    EXPECT_EQ(Refusal(xdg.Path()), FaultNumber::AccessDenied) << c.what;
  }
}

}  // namespace
}  // namespace volka::host
