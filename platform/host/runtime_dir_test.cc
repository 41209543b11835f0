#include "platform/host/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/host/scratch_dir_for_test.h"

namespace volka::host {
namespace {

// Sets an environment variable for one scope, or unsets it (nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RuntimeDirTest, PathComesFromXdgRuntimeDirElseTmp) {
  const std::string fallback = "/tmp/volka-" + std::to_string(geteuid());
  const struct {
    const char* value;
    std::string path;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000/volka"},
      {"", fallback},
      {nullptr, fallback},
  };
  for (const auto& c : cases) {
    const ScopedEnv env("XDG_RUNTIME_DIR", c.value);
    EXPECT_EQ(RuntimeDirectoryPath(), c.path) << (c.value ? c.value : "unset");
  }
}

// The fault PrepareRuntimeDirectory raises, or nullopt.
std::optional<std::uint8_t> Refusal(const std::string& path) {
  try {
    PrepareRuntimeDirectory(path);
    return std::nullopt;
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.location, MultiplexLocation);
    return fault.number;
  }
}

TEST(RuntimeDirTest, CreatesItPrivateAndAcceptsItAgain) {
  const ScratchDir base;
  const std::string path = base / "volka";
  const mode_t oldMask = umask(0077 | 0700);  // even a mask that takes the owner's bits
  EXPECT_EQ(Refusal(path), std::nullopt);
  umask(oldMask);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(Refusal(path), std::nullopt);
}

TEST(RuntimeDirTest, RefusesWhatOthersCouldSeeOrSteer) {
  const ScratchDir base;
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;  // false: cannot be set up here
    std::uint8_t fault;
  } cases[] = {
      {"open to others",
       [](const std::string& p) {
         return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0755) == 0;
       },
       FaultNumber::AccessDenied},
      {"open to the group",
       [](const std::string& p) {
         return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0710) == 0;
       },
       FaultNumber::AccessDenied},
      {"a symbolic link to a private directory",
       [](const std::string& p) {
         return mkdir((p + "-real").c_str(), 0700) == 0 &&
                symlink((p + "-real").c_str(), p.c_str()) == 0;
       },
       FaultNumber::AccessDenied},
      {"a file",
       [&base](const std::string& p) {
         base.MakeFile(p.substr(p.rfind('/') + 1), "", 0600);
         return true;
       },
       FaultNumber::AccessDenied},
      {"another user's",
       [](const std::string& p) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 &&
                chown(p.c_str(), 65534, 65534) == 0;
       },
       FaultNumber::AccessDenied},
      {"under a missing directory", [](const std::string&) { return true; },
       FaultNumber::PathNotFound},
  };
  int index = 0;
  for (const auto& c : cases) {
    std::string path = base / ("case" + std::to_string(index++));
    if (c.fault == FaultNumber::PathNotFound) path += "/missing/volka";
    if (!c.make(path)) {
      std::cout << "not set up here (needs root): " << c.what << "\n";
      continue;
    }
    EXPECT_EQ(Refusal(path), c.fault) << c.what;
  }
}

}  // namespace
}  // namespace volka::host
