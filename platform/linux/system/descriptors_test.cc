#include "platform/linux/system/descriptors.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {
namespace {

// What the kernel answers to each receive, in order: a message, the end
// (an empty answer), or an error.
struct Answer {
  std::string message;
  int error = 0;
};
std::deque<Answer> answers;

ssize_t Scripted(int, void* buffer, std::size_t size, int) {
  if (answers.empty()) {
    errno = EAGAIN;
    return -1;
  }
  const Answer answer = answers.front();
  answers.pop_front();
  if (answer.error != 0) {
    errno = answer.error;
    return -1;
  }
  const std::size_t n = std::min(size, answer.message.size());
  std::memcpy(buffer, answer.message.data(), n);
  return static_cast<ssize_t>(n);
}

// The receives are scripted; the waits are real ones, on a socket pair
// where nothing comes.
class ReceiveWithinTest : public ::testing::Test {
 protected:
  ReceiveWithinTest() {
    answers.clear();
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    mine.Reset(ends[0]);
    peer.Reset(ends[1]);
  }

  std::string Receive(int milliseconds = 200) {
    char buffer[64];
    const ssize_t got = ReceiveWithin(mine.Get(), buffer, sizeof buffer, milliseconds, Scripted);
    return got < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(got));
  }

  UniqueFd mine;
  UniqueFd peer;
};

TEST_F(ReceiveWithinTest, EndReportedWhileTheLastMessageWasQueuedStillGivesTheMessage) {
  answers = {{""}, {"answer"}};
  EXPECT_EQ(Receive(), "answer");
}

TEST_F(ReceiveWithinTest, ResetSeenAfterTheEndStillGivesTheMessage) {
  answers = {{""}, {"", ECONNRESET}, {"answer"}};
  EXPECT_EQ(Receive(), "answer");
}

TEST_F(ReceiveWithinTest, EndConfirmedByASecondReceiveIsTheEnd) {
  answers = {{""}, {""}};
  EXPECT_EQ(Receive(), "");
  answers = {{""}};  // then nothing more to read
  EXPECT_EQ(Receive(), "");
}

TEST_F(ReceiveWithinTest, NothingWithinTheTimeIsNone) {
  EXPECT_EQ(Receive(20), "<none>");
}

}  // namespace
}  // namespace volka::gnulinux
