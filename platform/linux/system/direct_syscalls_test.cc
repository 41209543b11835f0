#include "platform/linux/system/direct_syscalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {
namespace {

// What one call gave: its result, errno after it, and the bytes read.
struct Outcome {
  ssize_t result;
  int error;
  std::string bytes;
  bool operator==(const Outcome&) const = default;
};

// A file holding "0123456789", opened for reading, for writing, and its
// directory; a pipe whose reading end is closed; no descriptor at all.
class DirectSyscallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is then EPIPE, as in the program
    char name[] = "/tmp/direct-syscalls-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    reading_.Reset(open(name, O_RDONLY));
    writing_.Reset(open(name, O_WRONLY | O_APPEND));
    directory_.Reset(open("/tmp", O_RDONLY | O_DIRECTORY));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    brokenPipe_.Reset(ends[1]);
  }
  void TearDown() override {
    std::remove(path_.c_str());
    std::signal(SIGPIPE, SIG_DFL);
  }

  int Fd(char which) const {
    switch (which) {
      case 'r': return reading_.Get();
      case 'w': return writing_.Get();
      case 'd': return directory_.Get();
      case 'p': return brokenPipe_.Get();
      default: return -1;
    }
  }

  std::string path_;
  UniqueFd reading_, writing_, directory_, brokenPipe_;
};

// errno is set to a marker first: success must leave it as it was.
constexpr int Untouched = 12345;

template <typename Work>
Outcome Call(Work call, std::size_t room) {
  std::string buffer(room, '.');
  errno = Untouched;
  const ssize_t result = call(buffer.data());
  const int error = errno;
  buffer.resize(result > 0 ? static_cast<std::size_t>(result) : 0);
  return {result, error, buffer};
}

TEST_F(DirectSyscallsTest, ReadsAnswerAsTheLibrarysDo) {
  struct Case {
    char fd;
    std::size_t size;
    off_t offset;
  };
  const Case cases[] = {
      {'r', 1, 0},  {'r', 1, 9},  {'r', 4, 3},  {'r', 4, 8},   // whole and cut short
      {'r', 1, 10}, {'r', 1, 1 << 20},                         // at and past the end: 0
      {'r', 0, 0},  {'r', 1, -1},                              // nothing asked; EINVAL
      {'w', 1, 0},  {'d', 1, 0},  {'p', 1, 0},  {'x', 1, 0},   // EBADF, EISDIR, ESPIPE, EBADF
  };
  for (const Case& c : cases) {
    const int fd = Fd(c.fd);
    const Outcome library =
        Call([&](char* at) { return pread(fd, at, c.size, c.offset); }, c.size);
    const Outcome direct =
        Call([&](char* at) { return DirectPread(fd, at, c.size, c.offset); }, c.size);
    EXPECT_EQ(direct, library) << c.fd << " " << c.size << " at " << c.offset;
  }
  EXPECT_EQ(Call([&](char* at) { return DirectPread(Fd('r'), at, 2, 4); }, 2),
            (Outcome{2, Untouched, "45"}));
}

TEST_F(DirectSyscallsTest, WritesAnswerAsTheLibrarysDo) {
  struct Case {
    char fd;
    std::string bytes;
  };
  const Case cases[] = {
      {'w', "ab"}, {'w', ""},                   // written; nothing to write
      {'p', "ab"}, {'r', "ab"}, {'x', "ab"},    // EPIPE, EBADF, EBADF
  };
  for (const Case& c : cases) {
    const int fd = Fd(c.fd);
    const Outcome library =
        Call([&](char*) { return write(fd, c.bytes.data(), c.bytes.size()); }, 0);
    const Outcome direct =
        Call([&](char*) { return DirectWrite(fd, c.bytes.data(), c.bytes.size()); }, 0);
    EXPECT_EQ(direct, library) << c.fd << " '" << c.bytes << "'";
  }
  char content[16] = {};
  EXPECT_EQ(pread(Fd('r'), content, sizeof content, 0), 14);
  EXPECT_EQ(std::string(content, 14), "0123456789abab");  // both writes of "ab" landed
}

}  // namespace
}  // namespace volka::gnulinux
