/*
 * Checks the register encoding and the receiving side of the request socket over a connected
 * socket pair, without a path or a listener. The fixture sends from ends[0] and receives at
 * ends[1]; answers go the other way. Its Send helper builds messages of a chosen length with
 * chosen descriptors, and hands back the reading end of a console pipe. End of file on that pipe
 * proves that the receiver has closed its copy of the writing end.
 */
#include "platform/host/request_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/host/scratch_dir_for_test.h"

namespace volka::host {
namespace {

TEST(RequestSocketTest, RegistersTravelAsEighteenLittleEndianBytes) {
  // All eighteen bytes differ, so a swapped register or byte order cannot go unnoticed.
  const RegisterBlock regs{0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10, 0x1112};
  const RegisterMessage bytes = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A,
                                 0x09, 0x0C, 0x0B, 0x0E, 0x0D, 0x10, 0x0F, 0x12, 0x11};
  EXPECT_EQ(EncodeRegisters(regs), bytes);
  EXPECT_EQ(DecodeRegisters(bytes), regs);
  const RegisterBlock extremes{0xFFFF, 0, 0x8000, 0x00FF, 0xFF00, 1, 0xFFFE, 0x7FFF, 0xE456};
  EXPECT_EQ(DecodeRegisters(EncodeRegisters(extremes)), extremes);
}

// What a requester can put on the wire, well formed or not.
enum class Passed { Console, ReadOnly, Directory, File };

class ReceiveRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    scratch.MakeFile("plain");
  }
  void TearDown() override {
    close(ends[0]);
    close(ends[1]);
  }

  // Sends `size` bytes of a register message with descriptors of the given
  // kinds; returns the reading end of the console pipe, or -1.
  UniqueFd Send(std::size_t size, const std::vector<Passed>& kinds) {
    UniqueFd consoleReader;
    std::vector<UniqueFd> opened;
    for (const Passed kind : kinds) {
      switch (kind) {
        case Passed::Console: {
          int pipeEnds[2];
          // Nonblocking, so that a writing end left open makes WriterClosed fail at once with
          // EAGAIN instead of hanging the test.
          EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
          consoleReader.Reset(pipeEnds[0]);
          opened.emplace_back(pipeEnds[1]);
          break;
        }
        case Passed::ReadOnly:
          opened.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
          break;
        case Passed::Directory:
          opened.emplace_back(open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
          break;
        case Passed::File:
          // Opened for writing, so that in the directory's place it is refused for not being a
          // directory.
          opened.emplace_back(open((scratch / "plain").c_str(), O_WRONLY | O_CLOEXEC));
          break;
      }
    }
    std::vector<std::uint8_t> bytes(size, 0x5A);
    const RegisterMessage message = EncodeRegisters(sent);
    // A size of 17 cuts the last register byte off; a size of 19 or 200 keeps all 18 and leaves
    // 5Ah after them.
    std::memcpy(bytes.data(), message.data(), std::min(size, message.size()));
    std::vector<int> descriptors;
    for (const UniqueFd& fd : opened) descriptors.push_back(fd.Get());
    EXPECT_TRUE(SendMessage(ends[0], bytes, descriptors));
    return consoleReader;  // the sender's own copies close here
  }

  // True when nobody holds the console pipe's writing end any more.
  static bool WriterClosed(const UniqueFd& reader) {
    char byte;
    // A pipe reads as 0 only once it is empty and its last writing end is closed, so bytes still
    // waiting would make this false.
    return read(reader.Get(), &byte, 1) == 0;
  }

  int ends[2] = {-1, -1};
  ScratchDir scratch;
  const RegisterBlock sent{0xE456, 1, 0, 0x4F4B, 5, 6, 7, 8, 9};
};

// Each case breaks one rule of a well-formed request or more, and all use the same socket pair in
// turn: a message left unread by one case would be taken by the next.
TEST_F(ReceiveRequestTest, MalformedMessagesAreDroppedWithEveryDescriptorClosed) {
  using enum Passed;
  const struct {
    const char* what;
    std::size_t size;
    std::vector<Passed> passed;
  } cases[] = {
      {"one byte short", 17, {Console, Directory}},
      {"one byte long", 19, {Console, Directory}},
      {"far too long", 200, {Console, Directory}},
      {"no descriptors", 18, {}},
      {"the console alone", 18, {Console}},
      {"a third descriptor", 18, {Console, Directory, Directory}},
      {"more than there is room for", 18, {Console, Directory, File, File, File, File, File}},
      {"directory first", 18, {Directory, Console}},
      {"a console that cannot be written", 18, {ReadOnly, Directory}},
      {"a file for the directory", 18, {Console, File}},
  };
  for (const auto& c : cases) {
    const UniqueFd console = Send(c.size, c.passed);
    Request request;
    EXPECT_EQ(ReceiveRequest(ends[1], request), Receive::Dropped) << c.what;
    EXPECT_FALSE(request.console) << c.what;
    // Two cases send no console pipe, the one without descriptors and the one with a read-only
    // console, so there is no closing to observe.
    if (console) {
      EXPECT_TRUE(WriterClosed(console)) << c.what;
    }
  }
}

TEST_F(ReceiveRequestTest, WellFormedRequestKeepsItsDescriptors) {
  Request request;
  // The socket pair itself is blocking, so this also shows that the call does not wait on an empty
  // socket.
  EXPECT_EQ(ReceiveRequest(ends[1], request), Receive::NotYet);

  const UniqueFd console = Send(18, {Passed::Console, Passed::Directory});
  ASSERT_EQ(ReceiveRequest(ends[1], request), Receive::Complete);
  EXPECT_EQ(request.registers, sent);
  EXPECT_EQ(write(request.console.Get(), "x", 1), 1);
  char byte = 0;
  // Taking the byte out also empties the pipe, which the WriterClosed check below needs.
  EXPECT_EQ(read(console.Get(), &byte, 1), 1);
  // Finding the fixture's file through the descriptor shows that it is the scratch directory and
  // not just some directory.
  EXPECT_EQ(faccessat(request.directory.Get(), "plain", F_OK, 0), 0);
  // Until this reset the request holds the last writing end, as Send closed its own copies when it
  // returned.
  request.console.Reset();
  EXPECT_TRUE(WriterClosed(console));
}

TEST_F(ReceiveRequestTest, AnswerIsEighteenBytesOrNothing) {
  const RegisterBlock answer{0xE456, 8, 0, 0x4F4B, 0, 0, 0, 0, 0};
  ASSERT_TRUE(SendRegisters(ends[1], answer));
  EXPECT_EQ(ReceiveAnswer(ends[0]), answer);

  ASSERT_EQ(send(ends[1], "short", 5, 0), 5);
  EXPECT_EQ(ReceiveAnswer(ends[0]), std::nullopt);

  // With the writing side shut down, the waiting read returns 0 bytes, as it would had the
  // answering process gone.
  shutdown(ends[1], SHUT_WR);
  EXPECT_EQ(ReceiveAnswer(ends[0]), std::nullopt);
}

}  // namespace
}  // namespace volka::host
