/*
 * Checks the register encoding, the receiving of requests, and binding and connecting by name. The
 * receive tests share a connected socket pair: Send writes a packet of a chosen size with chosen
 * descriptors to one end, and ReceiveRequest reads the other. A pipe's writing end passed along
 * shows whether descriptors were closed, because its reader sees end of file only when no writer
 * is left.
 */
#include "platform/linux/resident/request_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/fault.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"
#include "test_support/attached_send.h"

namespace volka::gnulinux {
namespace {

TEST(RequestSocketTest, RegistersTravelAsEighteenLittleEndianBytes) {
  // All eighteen bytes differ, so a swapped register or byte cannot go unnoticed.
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
    // The pair is blocking, so the NotYet check also proves that ReceiveRequest itself does not
    // wait.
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
          // O_NONBLOCK lets WriterClosed fail at once, instead of hanging, when a writer is still
          // open.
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
          opened.emplace_back(open((scratch / "plain").c_str(), O_WRONLY | O_CLOEXEC));
          break;
      }
    }
    // Sizes over 18 are padded with this filler and shorter ones cut the message: 19 is the
    // registers plus one byte, 5 ends inside the third register.
    std::vector<std::uint8_t> bytes(size, 0x5A);
    const RegisterMessage message = EncodeRegisters(sent);
    std::memcpy(bytes.data(), message.data(), std::min(size, message.size()));
    std::vector<int> descriptors;
    for (const UniqueFd& fd : opened) descriptors.push_back(fd.Get());
    EXPECT_TRUE(SendWithDescriptors(ends[0], bytes, descriptors));
    return consoleReader;  // the sender's own copies close here
  }

  // True when nobody holds the console pipe's writing end any more.
  static bool WriterClosed(const UniqueFd& reader) {
    char byte;
    // Nothing is ever written to the pipe: 0 means end of file, while an open writer gives -1 with
    // EAGAIN.
    return read(reader.Get(), &byte, 1) == 0;
  }

  int ends[2] = {-1, -1};
  ScratchDir scratch;
  const RegisterBlock sent{0xE456, 1, 0, 0x4F4B, 5, 6, 7, 8, 9};
};

TEST_F(ReceiveRequestTest, MalformedMessagesAreDroppedWithEveryDescriptorClosed) {
  using enum Passed;
  // The 200-byte case arrives as 19 bytes with MSG_TRUNC set. Seven descriptors overrun the room
  // for four, and the pipe's end, being first in the list, is among those delivered and must be
  // closed by the receiver.
  const struct {
    const char* what;
    std::size_t size;
    std::vector<Passed> passed;
  } cases[] = {
      {"one byte short", 17, {}},
      {"one byte long", 19, {}},
      {"far too long", 200, {}},
      {"a console passed along", 18, {Console}},
      {"a console and a directory, as once", 18, {Console, Directory}},
      {"more than there is room for", 18, {Console, Directory, File, File, File, File, File}},
      {"short, with a console", 5, {Console}},
  };
  for (const auto& c : cases) {
    // The cases share one connection, so each receive must use up its whole packet. SOCK_SEQPACKET
    // discards the tail of a long one, and the next case starts clean.
    const UniqueFd console = Send(c.size, c.passed);
    Request request;
    EXPECT_EQ(ReceiveRequest(ends[1], request), Receive::Dropped) << c.what;
    if (console) {
      EXPECT_TRUE(WriterClosed(console)) << c.what;
    }
  }
}

TEST_F(ReceiveRequestTest, WellFormedRequestIsTheRegistersAlone) {
  Request request;
  EXPECT_EQ(ReceiveRequest(ends[1], request), Receive::NotYet);
  Send(18, {});
  ASSERT_EQ(ReceiveRequest(ends[1], request), Receive::Complete);
  EXPECT_EQ(request.registers, sent);
  // After this the reader gets 0 bytes, which must count as a peer that has gone and not as
  // NotYet.
  shutdown(ends[0], SHUT_WR);
  EXPECT_EQ(ReceiveRequest(ends[1], request), Receive::Dropped);
}

// The socket is named through the runtime directory's descriptor: a
// directory swapped in under the same path later is not where it goes.
TEST(RequestSocketTest, BindsAndConnectsThroughTheDirectoryDescriptor) {
  const ScratchDir scratch;
  scratch.MakeDir("run");
  const UniqueFd directory(open((scratch / "run").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_FALSE(ConnectRequestSocket(directory.Get(), SocketName));  // nobody there

  UniqueFd listener = BindRequestSocket(directory.Get(), SocketName);
  // The open descriptor follows the directory to its new name, while the new "run" is a different
  // directory. Connecting by path would look in the wrong one.
  ASSERT_EQ(rename((scratch / "run").c_str(), (scratch / "moved").c_str()), 0);
  scratch.MakeDir("run");
  EXPECT_TRUE(scratch.Exists("moved/socket"));
  EXPECT_FALSE(scratch.Exists("run/socket"));
  EXPECT_FALSE(ConnectRequestSocket(directory.Get(), SocketName));  // bound, not listening
  ASSERT_EQ(listen(listener.Get(), 4), 0);
  const UniqueFd connection = ConnectRequestSocket(directory.Get(), SocketName);
  ASSERT_TRUE(connection);
  // Both ends belong to this process, so the listener's recorded user is our own.
  EXPECT_EQ(PeerUid(connection.Get()), geteuid());

  // Closing a bound socket does not remove its file. Connecting then gets ECONNREFUSED, which
  // yields an empty descriptor, while binding the same name again fails.
  listener.Reset();  // a killed copy's socket file stays behind
  EXPECT_FALSE(ConnectRequestSocket(directory.Get(), SocketName));
  // EADDRINUSE: the caller clears stale ones.
  EXPECT_EQ(FaultOf([&] { BindRequestSocket(directory.Get(), SocketName); }),
            (Fault{FaultNumber::AccessDenied, FaultLocation::Multiplex}));
}

}  // namespace
}  // namespace volka::gnulinux
