#include "platform/host/multiplex_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/host/request_socket.h"
#include "platform/host/requester_session.h"
#include "platform/host/runtime_dir.h"
#include "platform/host/wake_source.h"
#include "test_support/pipe.h"
#include "test_support/scratch_dir.h"

namespace volka::host {
namespace {

using namespace std::chrono_literals;

constexpr int Patience = 500;  // the requester's, short for the test

// A requester with its console on a pipe and its current directory in a
// scratch directory that is also its XDG_RUNTIME_DIR; the copy, when a
// test has one, is a thread that serves one request with `work`.
class MultiplexClientTest : public ::testing::Test {
 protected:
  MultiplexClientTest() {
    scratch.MakeDir("here");
    here.Reset(open((scratch / "here").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    files.SetCurrentDirectory(here.Get());
  }
  ~MultiplexClientTest() override {
    if (copy.joinable()) copy.join();
  }

  // True when another process could take the install lock now.
  bool LockFree() const {
    const UniqueFd other(openat(runtimeDir.Get(), "lock", O_RDWR | O_CLOEXEC));
    return other && flock(other.Get(), LOCK_EX | LOCK_NB) == 0;
  }

  std::string Shown() const { return consolePipe.Drain(); }

  // The request, as the program raises it: the fault it ends with, if any.
  std::optional<Fault> Ask(RegisterBlock& regs) {
    try {
      client.Request(regs);
    } catch (const Fault& raised) {
      return raised;
    }
    return std::nullopt;
  }

  // A copy that listens and serves the first request with `work`.
  void StartCopy(std::function<void(RequesterSession&, const RegisterBlock&)> work) {
    UniqueFd listener = BindRequestSocket(copyDir.Get(), SocketName);
    ASSERT_EQ(listen(listener.Get(), 4), 0);
    copy = std::thread([this, work, listener = std::move(listener)]() mutable {
      WakeSource wakes(std::move(listener), UniqueFd());
      wakes.ArmRequests(sent.ax, sent.dx);
      Request request;
      if (wakes.Wait(request) != WakeSource::Wake::Request) return;
      RequesterSession session;
      session.Begin(std::move(request.connection));
      lockFreeWhileServed = LockFree();
      work(session, request.registers);
    });
  }

  ScratchDir scratch;
  UniqueFd runtimeDir = OpenRuntimeDirectory(scratch.Path());
  UniqueFd copyDir = OpenCopyDirectory(runtimeDir.Get());  // where the copy's socket is
  TestPipe consolePipe;
  Console console{consolePipe.ends[1]};
  DosFiles files{{}};
  UniqueFd here;
  LocalScreenAndFiles local{console, files};
  InstallLock lock;
  MultiplexClient client{scratch.Path(), local, lock, Patience};
  const RegisterBlock sent{0xE456, 1, 0, 0x4F4B, 5, 6, 7, 8, 9};
  const RegisterBlock answer{0xE456, 8, 0, 0x4F4B, 5, 6, 7, 8, 9};
  std::thread copy;
  bool lockFreeWhileServed = false;
};

TEST_F(MultiplexClientTest, NobodyListeningLeavesRegistersAndHoldsTheLock) {
  const struct {
    const char* what;
    bool staleSocket;
  } cases[] = {{"no socket", false}, {"the socket of a killed copy", true}};
  for (const auto& c : cases) {
    if (c.staleSocket) BindRequestSocket(copyDir.Get(), SocketName);  // never listened
    RegisterBlock regs = sent;
    client.Request(regs);
    EXPECT_EQ(regs, sent) << c.what;
    EXPECT_TRUE(lock.Held()) << c.what;
    EXPECT_FALSE(LockFree()) << c.what;
    lock.Release();
  }
}

TEST_F(MultiplexClientTest, TheCopysWorkIsDoneHereAndItsAnswerComesBack) {
  StartCopy([&](RequesterSession& session, const RegisterBlock&) {
    session.ScreenWrite("I/O port $0300 is probably free");
    session.ScreenEndLine();
    const std::uint16_t report = session.CreateTextFile("VOLKA.RPT");
    session.WriteHandle(report, "I/O port $0300 is probably free\r\n");
    session.CloseFile(report);
    session.ScreenWrite("Reset done!");
    session.HandBack(answer);
  });
  RegisterBlock regs = sent;
  client.Request(regs);
  copy.join();

  EXPECT_EQ(regs, answer);
  EXPECT_EQ(Shown(), "I/O port $0300 is probably free\nReset done!");
  EXPECT_EQ(scratch.Read("here/VOLKA.RPT"), "I/O port $0300 is probably free\r\n");
  EXPECT_TRUE(lockFreeWhileServed);  // a copy answered: nothing is being installed
  EXPECT_FALSE(lock.Held());
}

TEST_F(MultiplexClientTest, TheRequestersFaultIsTheCopysFault) {
  scratch.MakeFile("here/VOLKA.RPT", "kept", 0444);
  std::optional<Fault> seen;
  StartCopy([&](RequesterSession& session, const RegisterBlock&) {
    try {
      session.CreateTextFile("VOLKA.RPT");
    } catch (const Fault& fault) {
      seen = fault;
    }
    session.HandBack(answer);
  });
  RegisterBlock regs = sent;
  client.Request(regs);
  copy.join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->number, FaultNumber::AccessDenied);
  EXPECT_EQ(seen->location, FaultLocation::CreateFile);
  EXPECT_EQ(scratch.Read("here/VOLKA.RPT"), "kept");
  EXPECT_EQ(regs, answer);
}

// A copy that closes before any work is not there; one that runs and stays
// silent from the start is busy (a stopped one counts as not there: the
// end-to-end tests stop one); work cut short is a fault, so that a cut
// answer never passes for a whole one.
TEST_F(MultiplexClientTest, ACopyThatGoesSilentOrAwayIsNotAnAnswer) {
  const struct {
    const char* what;
    bool showsFirst;
    bool closes;
    std::optional<std::uint8_t> fault;
  } cases[] = {
      {"silent", false, false, FaultNumber::LockViolation},
      {"closed without a word", false, true, std::nullopt},
      {"silent after some work", true, false, FaultNumber::GeneralFailure},
      {"closed after some work", true, true, FaultNumber::GeneralFailure},
  };
  for (const auto& c : cases) {
    StartCopy([&](RequesterSession& session, const RegisterBlock&) {
      if (c.showsFirst) {
        session.ScreenWrite("I/O port $0300");
        session.CreateTextFile("VOLKA.RPT");  // sends what was shown
      }
      if (!c.closes) std::this_thread::sleep_for(std::chrono::milliseconds(3 * Patience));
    });
    RegisterBlock regs = sent;
    const auto start = std::chrono::steady_clock::now();
    const std::optional<Fault> fault = Ask(regs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10 * std::chrono::milliseconds(Patience))
        << c.what;
    copy.join();
    EXPECT_EQ(regs, sent) << c.what;
    ASSERT_EQ(fault.has_value(), c.fault.has_value()) << c.what;
    if (fault) {
      EXPECT_EQ(fault->number, *c.fault) << c.what;
      EXPECT_EQ(fault->location, FaultLocation::Multiplex) << c.what;
      EXPECT_EQ(Shown(), c.showsFirst ? "I/O port $0300" : "") << c.what;
    }
    unlinkat(copyDir.Get(), SocketName, 0);
    lock.Release();
  }
}

// A write that fails here stops the work here, whether the copy sees the
// failure at its next file operation or never does.
TEST_F(MultiplexClientTest, AFailedWriteEndsTheWorkAsIfItHadBeenWaitedFor) {
  const struct {
    const char* what;
    bool copySeesIt;
  } cases[] = {{"seen by the copy at its next create", true}, {"never seen by the copy", false}};
  for (const auto& c : cases) {
    StartCopy([&](RequesterSession& session, const RegisterBlock&) {
      const std::uint16_t report = session.CreateTextFile("VOLKA.RPT");
      session.WriteHandle(report, "line 1\r\n");
      session.ScreenWrite("line 1");
      session.ScreenEndLine();
      session.WriteHandle(99, "no such handle\r\n");
      session.ScreenWrite("not shown");
      session.WriteHandle(report, "not written\r\n");
      if (c.copySeesIt) {
        try {
          session.CreateTextFile("LATER.RPT");
          ADD_FAILURE() << "the failed write went unseen";
        } catch (const Fault& fault) {
          session.ScreenWrite("error " + std::to_string(fault.number));
          RegisterBlock failed = answer;
          failed.cx = 0x9A;  // its exit code, as the copy hands it back
          session.CloseFile(report);
          session.HandBack(failed);
          return;
        }
      }
      session.CloseFile(report);
      session.HandBack(answer);
    });
    RegisterBlock regs = sent;
    const std::optional<Fault> fault = Ask(regs);
    copy.join();
    EXPECT_EQ(scratch.Read("here/VOLKA.RPT"), "line 1\r\n") << c.what;
    EXPECT_FALSE(scratch.Exists("here/LATER.RPT")) << c.what;
    if (c.copySeesIt) {
      EXPECT_FALSE(fault) << c.what;
      EXPECT_EQ(regs.cx, 0x9A) << c.what;
      EXPECT_EQ(Shown(), "line 1\nerror 6") << c.what;
    } else {
      ASSERT_TRUE(fault) << c.what;
      EXPECT_EQ(fault->number, FaultNumber::InvalidHandle) << c.what;
      EXPECT_EQ(fault->location, FaultLocation::WriteHandle) << c.what;
      EXPECT_EQ(Shown(), "line 1\n") << c.what;
    }
    unlinkat(copyDir.Get(), SocketName, 0);
    unlinkat(here.Get(), "VOLKA.RPT", 0);
  }
}

// The copy ends the session once every reply has come: a connection closed
// with replies unread would be reset, and the requester lose what was
// still on its way, the answer with it. A requester whose write failed
// early replies fast to all that follows, which is when it happens.
TEST_F(MultiplexClientTest, TheEndOfALongPieceOfWorkArrivesWhole) {
  const std::string line(60, 'x');
  for (const bool failsEarly : {false, true}) {
    StartCopy([&](RequesterSession& session, const RegisterBlock&) {
      const std::uint16_t report = session.CreateTextFile("VOLKA.RPT");
      try {
        for (int i = 0; i < 3000; ++i) {
          session.WriteHandle(failsEarly && i == 0 ? 99 : report, line);
          session.ScreenWrite("s");
        }
      } catch (const Fault& seen) {  // the copy saw the failed write in time
        session.ScreenWrite("error " + std::to_string(seen.number));
        session.CloseFile(report);
        RegisterBlock failed = answer;
        failed.cx = 0x9A;
        session.HandBack(failed);
        return;
      }
      session.CloseFile(report);
      session.ScreenWrite("the end");
      session.HandBack(answer);
    });
    RegisterBlock regs = sent;
    const std::optional<Fault> fault = Ask(regs);
    copy.join();
    if (failsEarly) {
      // Raised here, or by the copy: never a cut answer.
      if (fault) {
        EXPECT_EQ(fault->number, FaultNumber::InvalidHandle);
        EXPECT_EQ(Shown(), "");
      } else {
        EXPECT_EQ(regs.cx, 0x9A);
        EXPECT_EQ(Shown(), "error 6");
      }
    } else {
      EXPECT_FALSE(fault);
      EXPECT_EQ(regs, answer);
      EXPECT_EQ(scratch.Read("here/VOLKA.RPT").size(), 3000 * line.size());
      EXPECT_TRUE(Shown().ends_with("sthe end"));
    }
    unlinkat(copyDir.Get(), SocketName, 0);
    unlinkat(here.Get(), "VOLKA.RPT", 0);
  }
}

TEST_F(MultiplexClientTest, TextThatThisConsoleCouldNotTakeIsACutAnswer) {
  // A pipe of the smallest size that nobody reads: the console gives up.
  fcntl(consolePipe.ends[1], F_SETPIPE_SZ, 4096);
  StartCopy([&](RequesterSession& session, const RegisterBlock&) {
    session.ScreenWrite(std::string(8192, 'x'));
    session.HandBack(answer);
  });
  RegisterBlock regs = sent;
  const std::optional<Fault> fault = Ask(regs);
  copy.join();
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->number, FaultNumber::GeneralFailure);
  EXPECT_EQ(fault->location, FaultLocation::Multiplex);
}

}  // namespace
}  // namespace volka::host
