// Test support (test_support/ holds what the unit tests share): a fresh
// directory under the temporary directory for one test, removed with
// everything in it afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace volka::gnulinux {

// Each object owns one directory tree from constructor to destructor, and the other methods take
// names relative to it.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/volka-test-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  // A copy's destructor would remove the tree while the original still used it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    // With an error code remove_all reports a failed removal here instead of throwing a filesystem
    // error out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void MakeFile(const std::string& name, const std::string& content = {},
                mode_t mode = 0644) const {
    // The temporary stream closes at the end of this statement, so the content is written before
    // chmod can make the file read-only.
    std::ofstream(*this / name) << content;
    chmod((*this / name).c_str(), mode);
  }
  void MakeDir(const std::string& name) const { mkdir((*this / name).c_str(), 0755); }
  bool Exists(const std::string& name) const {
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat info {};
    return lstat((*this / name).c_str(), &info) == 0;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

}  // namespace volka::gnulinux
