/*
 * Plays both ends of one connection in a single thread: the session under test holds one end of a
 * socket pair, the test the other. Because nobody answers while a session call runs, a reply the
 * call needs is queued beforehand, and where none is queued the session runs out its patience and
 * gives up. What was sent is read back afterwards as short strings, so a test compares order and
 * grouping of the work in one line. The cases cover gathering, late write failures, creates, files
 * left open, the window and giving up.
 */
#include "platform/linux/resident/requester_session.h"
#include "test_support/fault.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace volka::gnulinux {
namespace {

using namespace std::chrono_literals;

// A tenth of the class's own 2000 ms, since several tests wait it out in full.
constexpr int Patience = 200;

// The copy's side against a requester the test plays by hand on the other
// end of a socket pair: replies are put there ahead of time, and what the
// copy sent is read back afterwards.
class RequesterSessionTest : public ::testing::Test {
 protected:
  // SOCK_SEQPACKET keeps message boundaries, so one recv in Sent() is exactly one message of the
  // session. The ends are non-blocking because Begin requires that of its connection.
  RequesterSessionTest() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    session.Begin(UniqueFd(ends[0]));
    requester.Reset(ends[1]);
  }

  // Replies are taken in the order they are queued, one for each message sent, so a test queues
  // them in the order of the messages they answer. An encoded reply is 7 bytes.
  void Reply(std::optional<Fault> fault = std::nullopt, std::uint16_t handle = 0) {
    const ReplyMessage bytes = EncodeReply({fault, handle});
    ASSERT_EQ(send(requester.Get(), bytes.data(), bytes.size(), 0), 7);
  }

  // Every message the copy sent so far, one line each: tag, handle, bytes.
  std::vector<std::string> Sent() {
    std::vector<std::string> messages;
    // One byte over the limit, so that a message that is too long is not cut down to a legal size
    // unnoticed.
    std::uint8_t buffer[SessionMessageLimit + 1];
    ssize_t got;
    // Ends when the queue is empty (recv gives -1) or when the session has closed its end and all
    // it sent was read (0).
    while ((got = recv(requester.Get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      const auto records = DecodeWork({buffer, static_cast<std::size_t>(got)});
      std::string text = records ? "" : "malformed";
      for (const Work& work : records.value_or(std::vector<Work>{})) {
        text += static_cast<char>(work.kind);
        if (work.kind == WorkKind::Write || work.kind == WorkKind::Close) {
          text += std::to_string(work.handle);
        }
        if (!work.bytes.empty()) text += "[" + std::string(work.bytes) + "]";
      }
      messages.push_back(text);
    }
    return messages;
  }

  RequesterSession session{Patience};
  UniqueFd requester;
  const RegisterBlock answer{0xE456, 8, 0, 0x4F4B, 0, 0, 0, 0, 0};
};

TEST_F(RequesterSessionTest, WorkIsGatheredAndWritesAreNotWaitedForOneByOne) {
  session.ScreenWrite("I/O port $0300");
  session.ScreenEndLine();
  session.WriteHandle(6, "line 1\r\n");
  session.WriteHandle(6, "line 2\r\n");
  session.CloseFile(6);
  EXPECT_TRUE(Sent().empty());  // nothing waits for the requester yet
  session.HandBack(answer);
  // No reply was queued, so HandBack ends by giving up; what it sent can still be read after its
  // end is closed.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"T[I/O port $0300]LW6[line 1\r\n]W6[line 2\r\n]X6A"}));
  EXPECT_FALSE(session.Active());
}

TEST_F(RequesterSessionTest, AFailedWriteIsRaisedAtTheNextCreateAfterTellingTheRequesterToGoOn) {
  session.WriteHandle(6, "line 1\r\n");
  // Answers the message that carries the write, which is sent only when the create flushes it. The
  // create then raises the write's fault and is itself never sent: no C appears below, and the R
  // that tells the requester to go on leads the next message.
  Reply(Fault{FaultNumber::DiskFull, FaultLocation::WriteHandle});
  EXPECT_EQ(FaultOf([&] { session.CreateTextFile("OTHER.RPT"); }),
            (Fault{FaultNumber::DiskFull, FaultLocation::WriteHandle}));
  session.ScreenWrite("Z&O Volkaport: Error #39 at address $00000040!");
  session.HandBack(answer);
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "W6[line 1\r\n]",
                        "RT[Z&O Volkaport: Error #39 at address $00000040!]A"}));
}

TEST_F(RequesterSessionTest, ACreateWaitsForItsOwnReply) {
  Reply(std::nullopt, 7);
  EXPECT_EQ(session.CreateTextFile("VOLKA.RPT"), 7);
  Reply(Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile});
  EXPECT_EQ(FaultOf([&] { session.CreateTextFile("VOLKA.RPT"); }),
            (Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile}));
  // A create that the requester refused is an ordinary fault, not a reason to give the requester
  // up.
  EXPECT_TRUE(session.Active());
  EXPECT_EQ(Sent(), (std::vector<std::string>{"C[VOLKA.RPT]", "C[VOLKA.RPT]"}));
}

// What the wake left open is closed before the answer, what it closed is
// not closed again: no handle outlives the wake that made it.
TEST_F(RequesterSessionTest, FilesLeftOpenAreClosedBeforeTheAnswer) {
  Reply(std::nullopt, 5);
  EXPECT_EQ(session.CreateTextFile("VOLKA.RPT"), 5);
  Reply(std::nullopt, 6);
  EXPECT_EQ(session.CreateTextFile("OTHER.RPT"), 6);
  session.WriteHandle(5, "line\r\n");
  session.CloseFile(6);
  session.HandBack(answer);
  // X6 comes from the CloseFile above, X5 from HandBack, which closes what is still open ahead of
  // the answer.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"C[VOLKA.RPT]", "C[OTHER.RPT]", "W5[line\r\n]X6X5A"}));
}

TEST_F(RequesterSessionTest, ARequesterThatTakesNothingIsGivenUp) {
  const auto start = std::chrono::steady_clock::now();
  // At 16 KiB a message this is more than six messages, over the window of 4, so even the first
  // write has to wait for a reply that never comes. The loop's bound only keeps the test finite if
  // the session is never given up.
  const std::string lines(100000, 'x');
  for (int i = 0; i < 100 && session.Active(); ++i) session.ScreenWrite(lines);
  EXPECT_FALSE(session.Active());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(FaultOf([&] { session.CreateTextFile("VOLKA.RPT"); }),
            (Fault{FaultNumber::GeneralFailure, FaultLocation::CreateFile}));
}

TEST_F(RequesterSessionTest, ARequesterThatDoesNotReplyProperlyIsGivenUp) {
  const struct {
    const char* what;
    std::string reply;  // empty: none at all
  } cases[] = {
      {"no reply", ""},
      {"a reply too short", std::string(6, '\0')},
      {"the program's own error", std::string("\x75\0\0\0\0\0\0", 7)},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    // A session of its own for each case, as giving up closes the connection.
    RequesterSession fresh(Patience);
    fresh.Begin(UniqueFd(ends[0]));
    const UniqueFd other(ends[1]);
    if (!c.reply.empty()) {
      ASSERT_EQ(send(other.Get(), c.reply.data(), c.reply.size(), 0),
                static_cast<ssize_t>(c.reply.size()));
    }
    EXPECT_EQ(FaultOf([&] { fresh.CreateTextFile("VOLKA.RPT"); }),
              (Fault{FaultNumber::GeneralFailure, FaultLocation::CreateFile}))
        << c.what;
    EXPECT_FALSE(fresh.Active()) << c.what;
    fresh.ScreenWrite("lost");  // nowhere to go, and no fault either
    // The fault carries the function that was called, here the write, not the create that led to
    // giving up.
    EXPECT_EQ(FaultOf([&] { fresh.WriteHandle(5, "x"); }).location, FaultLocation::WriteHandle)
        << c.what;
  }
}

// Writes run ahead of their replies by a few messages at most.
TEST_F(RequesterSessionTest, WritesRunAheadOfTheirRepliesByAWindowOnly) {
  // Two such pieces do not fit one message, so each further write forces out the one before it.
  const std::string piece(SessionMessageLimit - 5, 'd');
  const auto start = std::chrono::steady_clock::now();
  // Counts the writes that returned, as the increment is skipped by the one that faults. At most 5
  // can: four messages sent without a reply, and a fifth still being gathered. The loop would
  // allow 10.
  int written = 0;
  const Fault fault = FaultOf([&] {
    for (; written < 2 * RequesterSession::Window + 2; ++written) session.WriteHandle(6, piece);
  });
  EXPECT_EQ(fault.number, FaultNumber::GeneralFailure);
  EXPECT_EQ(fault.location, FaultLocation::WriteHandle);
  EXPECT_LE(written, RequesterSession::Window + 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(RequesterSessionTest, LongWritesGoInPieces) {
  std::string data;
  // Needs at least three messages of 16 KiB, yet stays within the window, so no reply is needed.
  // Lower-case letters alone can be mistaken neither for a tag nor for the closing bracket
  // searched for below.
  for (int i = 0; i < 40000; ++i) data += static_cast<char>('a' + i % 26);
  session.WriteHandle(6, data);
  session.HandBack(answer);
  std::string joined;
  for (const std::string& message : Sent()) {
    // Joins the pieces of every message: in "W6[abc]A" the match is at 0 and the bracket at 6, so
    // three characters are taken from position 3.
    for (std::size_t at = 0; (at = message.find("W6[", at)) != std::string::npos;) {
      const std::size_t end = message.find(']', at);
      joined += message.substr(at + 3, end - at - 3);
      at = end;
    }
  }
  EXPECT_EQ(joined.size(), data.size());
  // Compared as a bool, so that a mismatch does not print both long strings.
  EXPECT_TRUE(joined == data);
}

}  // namespace
}  // namespace volka::gnulinux
