/*
 * Drives RequesterSession over real socket pairs, with the test holding the far end. One test
 * never reads, so that the socket fills up; one answers a write with nothing or with a malformed
 * reply; one queues good replies and then reads back what was sent. Since test and session share a
 * thread, a reply has to be in the socket before the call that waits for it.
 */
#include "platform/host/requester_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace volka::host {
namespace {

using namespace std::chrono_literals;

// In milliseconds, a tenth of the default, as some cases have to sit out the whole wait.
constexpr int kPatience = 200;

// The copy's side against a requester the test plays by hand on the other
// end of a socket pair.
class RequesterSessionTest : public ::testing::Test {
 protected:
  RequesterSessionTest() {
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so one recv yields one message.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    session.Begin(UniqueFd(ends[0]));
    requester.Reset(ends[1]);
  }

  // The next message the copy sent, decoded; nullopt when there is none.
  std::optional<std::vector<Work>> Next() {
    const ssize_t got = recv(requester.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    // An empty queue and a closed peer both give nullopt, which ends loops that drain the socket.
    if (got <= 0) return std::nullopt;
    return DecodeWork({buffer, static_cast<std::size_t>(got)});
  }

  // The fault `operation` raises; fails the test when it raises none.
  template <typename Operation>
  Fault FaultOf(Operation operation) {
    try {
      operation();
    } catch (const Fault& fault) {
      return fault;
    }
    ADD_FAILURE() << "no fault";
    return Fault{0, 0};
  }

  RequesterSession session{kPatience};
  UniqueFd requester;
  std::uint8_t buffer[SessionMessageLimit + 1];
};

TEST_F(RequesterSessionTest, ARequesterThatTakesNothingIsGivenUp) {
  const auto start = std::chrono::steady_clock::now();
  const std::string lines(100000, 'x');
  // Up to 100 writes of 100,000 characters, 10,000,000 in all, so that the unread socket fills and
  // Send runs out of patience. The loop stops at the write that gives up.
  for (int i = 0; i < 100 && session.Active(); ++i) session.ScreenWrite(lines);
  EXPECT_FALSE(session.Active());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  const Fault fault = FaultOf([&] { session.CreateTextFile("VOLKA.RPT"); });
  EXPECT_EQ(fault.number, FaultNumber::GeneralFailure);
  EXPECT_EQ(fault.location, FaultLocation::CreateFile);
}

TEST_F(RequesterSessionTest, AFileOperationWithoutAProperReplyGivesTheRequesterUp) {
  const struct {
    const char* what;
    // The lengths are given explicitly because the literals hold zero bytes. Six bytes is one
    // short of a reply; the last case has the full seven, so its content alone gets it refused,
    // and 0x75 must not come out as the fault number.
    std::string reply;  // empty: none at all
  } cases[] = {
      {"no reply", ""},
      {"a reply too short", std::string(6, '\0')},
      {"the program's own error", std::string("\x75\0\0\0\0\0\0", 7)},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    RequesterSession fresh(kPatience);
    fresh.Begin(UniqueFd(ends[0]));
    // Held open during the write, so that the case without a reply runs into the time limit and
    // not into a closed connection.
    const UniqueFd other(ends[1]);
    if (!c.reply.empty()) {
      ASSERT_EQ(send(other.Get(), c.reply.data(), c.reply.size(), 0),
                static_cast<ssize_t>(c.reply.size()));
    }
    const Fault fault = FaultOf([&] { fresh.WriteHandle(5, "line\r\n"); });
    EXPECT_EQ(fault.number, FaultNumber::GeneralFailure) << c.what;
    EXPECT_EQ(fault.location, FaultLocation::WriteHandle) << c.what;
    EXPECT_FALSE(fresh.Active()) << c.what;
    fresh.ScreenWrite("lost");  // nowhere to go, and no fault either
  }
}

TEST_F(RequesterSessionTest, ScreenWorkTravelsWithTheNextFileOperationAndLongWritesInPieces) {
  session.ScreenWrite("Uninstalling ");
  session.ScreenEndLine();
  EXPECT_FALSE(Next());  // gathered, not sent yet

  const std::string data(40000, 'd');
  const Reply done{std::nullopt, 0};
  const ReplyMessage reply = EncodeReply(done);
  // Each piece is answered before the next goes: answer ahead of time.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(send(requester.Get(), reply.data(), reply.size(), 0), 7);
  // Three replies are waiting, so the write may take three exchanges at most: a fourth would time
  // out and throw.
  session.WriteHandle(6, data);

  std::string written;
  std::string shown;
  while (const auto records = Next()) {
    for (const Work& work : *records) {
      if (work.kind == WorkKind::Text) shown += work.bytes;
      if (work.kind == WorkKind::EndLine) shown += "\n";
      if (work.kind == WorkKind::Write) {
        EXPECT_EQ(work.handle, 6);
        written += work.bytes;
      }
    }
  }
  EXPECT_EQ(shown, "Uninstalling \n");
  EXPECT_EQ(written, data);

  const RegisterBlock answer{0xE456, 8, 0, 0x4F4B, 0, 0, 0, 0, 0};
  session.HandBack(answer);
  const auto last = Next();
  ASSERT_TRUE(last);
  // The answer has to be the last record of its message, after any work still gathered.
  EXPECT_EQ(last->back().registers, answer);
  EXPECT_FALSE(session.Active());
}

}  // namespace
}  // namespace volka::host
