#include "platform/linux/resident/multiplex_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux/resident/request_socket.h"
#include "platform/linux/resident/requester_session.h"
#include "platform/linux/resident/runtime_dir.h"
#include "platform/linux/resident/wake_source.h"
#include "test_support/fault.h"
#include "test_support/pipe.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

using namespace std::chrono_literals;

constexpr int Patience = 500;  // the requester's, short for the test

// This process's console and files, on a disk with `room` bytes left: a
// write that does not fit fails as on a full disk.
class SmallDisk final : public ScreenAndFiles {
 public:
  explicit SmallDisk(ScreenAndFiles& local) : local_(local) {}
  void ScreenWrite(std::string_view cp437) override { local_.ScreenWrite(cp437); }
  void ScreenEndLine() override { local_.ScreenEndLine(); }
  void Beep() override { local_.Beep(); }
  std::uint16_t CreateTextFile(std::string_view name) override {
    return local_.CreateTextFile(name);
  }
  void WriteHandle(std::uint16_t handle, std::string_view bytes) override {
    if (bytes.size() > room) throw Fault{FaultNumber::DiskFull, FaultLocation::WriteHandle};
    room -= bytes.size();
    local_.WriteHandle(handle, bytes);
  }
  void CloseFile(std::uint16_t handle) noexcept override { local_.CloseFile(handle); }
  bool ScreenCut() const override { return local_.ScreenCut(); }

  std::size_t room = SIZE_MAX;

 private:
  ScreenAndFiles& local_;
};

// The copy's side of work that the requester may cut short: a file
// operation then faults, which does not concern the test.
void Quietly(const std::function<void()>& work) {
  try {
    work();
  } catch (const Fault&) {
  }
}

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

  using Work = std::function<void(RequesterSession&, const RegisterBlock&)>;

  // A copy that listens and serves the first request with `work`.
  void StartCopy(Work work) {
    UniqueFd listener = Listener();
    copy = std::thread([this, work, listener = std::move(listener)]() mutable {
      ServeOne(std::move(listener), work);
    });
  }

  UniqueFd Listener() {
    UniqueFd listener = BindRequestSocket(copyDir.Get(), SocketName);
    EXPECT_EQ(listen(listener.Get(), 4), 0);
    return listener;
  }

  // Serves one request; then, for `lingerTicks`, goes on listening as a
  // copy that is ending does until its next timer wake (connections are
  // taken and dropped, no request is served), and does `beforeClosing`.
  void ServeOne(UniqueFd listener, const Work& work, std::uint32_t lingerTicks = 0,
                const std::function<void()>& beforeClosing = {}) {
    WakeSource wakes(std::move(listener), UniqueFd());
    wakes.ArmRequests({sent.ax, sent.dx});
    Request request;
    if (wakes.Wait(request) != WakeSource::Wake::Request) return;
    {
      RequesterSession session;
      session.Begin(std::move(request.connection));
      lockFreeWhileServed = LockFree();
      work(session, request.registers);
    }
    if (lingerTicks == 0) return;
    wakes.Timer().Arm(lingerTicks);
    while (wakes.Wait(request) != WakeSource::Wake::Timer) {
    }
    if (beforeClosing) beforeClosing();
  }

  ScratchDir scratch;
  UniqueFd runtimeDir = OpenRuntimeDirectory(scratch.Path());
  // Where the copy's socket is: this process's own, as the copy that this
  // process plays is (for root too, which the client is told below).
  UniqueFd copyDir = [&] {
    mkdirat(runtimeDir.Get(), CopyDirectoryName, 0700);
    return UniqueFd(openat(runtimeDir.Get(), CopyDirectoryName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }();
  TestPipe consolePipe;
  Console console{consolePipe.ends[1]};
  DosFiles files{{}};
  UniqueFd here;
  LocalScreenAndFiles local{console, files};
  SmallDisk disk{local};
  InstallLock lock;
  // As the program has it: REPORT (1) makes VOLKA.RPT.
  MultiplexClient client{scratch.Path(), disk, lock, {1, "VOLKA.RPT"}, Patience, geteuid()};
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
  scratch.MakeFile("here/VOLKA.RPT", "kept");  // made new: never opened, even when it is ours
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
    unlinkat(here.Get(), "VOLKA.RPT", 0);
    lock.Release();
  }
}

// A copy that gives the request back untouched is ending (it answered an
// UNLOAD a moment ago) and holds its socket until its next timer wake: the
// request waits for it to be gone, then goes to whoever listens, so that a
// SAMPLE right after an UNLOAD installs, or finds the copy another one did.
TEST_F(MultiplexClientTest, ACopyThatIsEndingIsWaitedForThenWhoeverListensIsAsked) {
  const struct {
    const char* what;
    bool successor;
  } cases[] = {{"nobody after it", false}, {"a new copy after it", true}};
  const Work givesItBack = [](RequesterSession& session, const RegisterBlock& request) {
    session.HandBack(request);
  };
  for (const auto& c : cases) {
    UniqueFd listener = Listener();
    copy = std::thread([&, listener = std::move(listener)]() mutable {
      UniqueFd next;
      // As a copy ends: its socket file goes while it still listens. The
      // new copy takes the name in one step, so the request finds it.
      ServeOne(std::move(listener), givesItBack, 2, [&] {
        if (!c.successor) {
          unlinkat(copyDir.Get(), SocketName, 0);
          return;
        }
        next = BindRequestSocket(copyDir.Get(), "next");
        listen(next.Get(), 4);
        renameat(copyDir.Get(), "next", copyDir.Get(), SocketName);
      });
      if (next) {
        ServeOne(std::move(next), [&](RequesterSession& successor, const RegisterBlock&) {
          successor.HandBack(answer);
        });
      }
    });
    RegisterBlock regs = sent;
    const auto start = std::chrono::steady_clock::now();
    const std::optional<Fault> fault = Ask(regs);
    const auto took = std::chrono::steady_clock::now() - start;
    copy.join();
    EXPECT_FALSE(fault) << c.what;
    EXPECT_GE(took, 100ms) << c.what << ": not before the copy was gone";
    EXPECT_LT(took, std::chrono::milliseconds(Patience)) << c.what;
    EXPECT_EQ(regs, c.successor ? answer : sent) << c.what;
    // Nobody listens: the lock stays held for the install that follows.
    EXPECT_EQ(lock.Held(), !c.successor) << c.what;
    lock.Release();
    unlinkat(copyDir.Get(), SocketName, 0);
  }
}

TEST_F(MultiplexClientTest, ACopyThatGivesRequestsBackAndStaysIsALockViolation) {
  constexpr std::uint32_t Ticks = 3 * Patience / 55;
  UniqueFd listener = Listener();
  copy = std::thread([&, listener = std::move(listener)]() mutable {
    ServeOne(std::move(listener),
             [](RequesterSession& session, const RegisterBlock& request) {
               session.HandBack(request);
             },
             Ticks);
  });
  RegisterBlock regs = sent;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<Fault> fault = Ask(regs);
  const auto took = std::chrono::steady_clock::now() - start;
  copy.join();
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->number, FaultNumber::LockViolation);
  EXPECT_EQ(fault->location, FaultLocation::Multiplex);
  EXPECT_GE(took, std::chrono::milliseconds(Patience));
  EXPECT_LT(took, std::chrono::milliseconds(3 * Patience));
  EXPECT_EQ(regs, sent);
}

// A write that fails here stops the work here, whether the copy sees the
// failure at a later write or never does.
TEST_F(MultiplexClientTest, AFailedWriteEndsTheWorkAsIfItHadBeenWaitedFor) {
  const struct {
    const char* what;
    bool copySeesIt;
  } cases[] = {{"seen by the copy at a later write", true}, {"never seen by the copy", false}};
  for (const auto& c : cases) {
    disk.room = 8;
    StartCopy([&](RequesterSession& session, const RegisterBlock&) {
      const std::uint16_t report = session.CreateTextFile("VOLKA.RPT");
      session.WriteHandle(report, "line 1\r\n");
      session.ScreenWrite("line 1");
      session.ScreenEndLine();
      session.WriteHandle(report, "the disk is full\r\n");
      session.ScreenWrite("not shown");
      session.WriteHandle(report, "not written\r\n");
      if (c.copySeesIt) {
        try {
          // Enough to fill the messages the copy sends ahead of replies.
          for (int i = 0; i < 1000; ++i) session.WriteHandle(report, std::string(1024, 'x'));
          ADD_FAILURE() << "the failed write went unseen";
        } catch (const Fault& fault) {
          session.ScreenWrite("error " + std::to_string(fault.number));
          RegisterBlock failed = answer;
          failed.cx = 0x9B;  // its exit code, as the copy hands it back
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
    if (c.copySeesIt) {
      EXPECT_FALSE(fault) << c.what;
      EXPECT_EQ(regs.cx, 0x9B) << c.what;
      EXPECT_EQ(Shown(), "line 1\nerror 39") << c.what;
    } else {
      ASSERT_TRUE(fault) << c.what;
      EXPECT_EQ(fault->number, FaultNumber::DiskFull) << c.what;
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
    disk.room = failsEarly ? 0 : SIZE_MAX;
    StartCopy([&](RequesterSession& session, const RegisterBlock&) {
      const std::uint16_t report = session.CreateTextFile("VOLKA.RPT");
      try {
        for (int i = 0; i < 3000; ++i) {
          session.WriteHandle(report, line);
          session.ScreenWrite("s");
        }
      } catch (const Fault& seen) {  // the copy saw the failed write in time
        session.ScreenWrite("error " + std::to_string(seen.number));
        session.CloseFile(report);
        RegisterBlock failed = answer;
        failed.cx = 0x9B;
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
        EXPECT_EQ(fault->number, FaultNumber::DiskFull);
        EXPECT_EQ(Shown(), "");
      } else {
        EXPECT_EQ(regs.cx, 0x9B);
        EXPECT_EQ(Shown(), "error 39");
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

// Any process of this user (root's: a sandbox with no capabilities that
// shares /tmp) can listen in the copy's place. What it asks for beyond the
// copy's own work ends the run with 5 at 2Fh before any of it is done.
TEST_F(MultiplexClientTest, ThePeerIsTrustedWithTheReportAloneAndNothingElse) {
  using Session = RequesterSession;
  const struct {
    const char* what;
    std::uint16_t command;                // BX of the request
    std::function<void(Session&)> work;   // the peer's
    std::string report;                   // VOLKA.RPT afterwards; "-": none
  } cases[] = {
      {"another name", 1, [](Session& s) { s.CreateTextFile("OTHER.RPT"); }, "-"},
      {"a name out of the directory", 1,
       [](Session& s) { s.CreateTextFile("..\\..\\etc\\x.conf"); }, "-"},
      {"a Linux path", 1, [](Session& s) { s.CreateTextFile("../VOLKA.RPT"); }, "-"},
      {"the report's name in another case", 1, [](Session& s) { s.CreateTextFile("volka.rpt"); },
       "-"},
      {"the report for another request", 3, [](Session& s) { s.CreateTextFile("VOLKA.RPT"); },
       "-"},
      {"a second file", 1,
       [](Session& s) {
         const std::uint16_t report = s.CreateTextFile("VOLKA.RPT");
         s.WriteHandle(report, "a");
         s.CloseFile(report);
         s.CreateTextFile("VOLKA.RPT");
       },
       "a"},
      {"standard output", 1,
       [](Session& s) {
         s.CreateTextFile("VOLKA.RPT");
         s.WriteHandle(StdOutHandle, "\x1B]0;owned\x07\x1B[2J");
         s.CreateTextFile("X");  // sends it
       },
       ""},
      {"a handle it was not given", 1,
       [](Session& s) {
         const std::uint16_t report = s.CreateTextFile("VOLKA.RPT");
         s.WriteHandle(static_cast<std::uint16_t>(report + 1), "b");
         s.CreateTextFile("X");
       },
       ""},
      {"a write before any file", 1,
       [](Session& s) {
         s.WriteHandle(5, "b");
         s.CreateTextFile("X");
       },
       "-"},
      {"a write after the close", 1,
       [](Session& s) {
         const std::uint16_t report = s.CreateTextFile("VOLKA.RPT");
         s.WriteHandle(report, "a");
         s.CloseFile(report);
         s.WriteHandle(report, "b");
         s.CreateTextFile("X");
       },
       "a"},
      {"a close of a handle it was not given", 1,
       [](Session& s) {
         s.CloseFile(5);
         s.CreateTextFile("X");
       },
       "-"},
  };
  for (const auto& c : cases) {
    StartCopy([&](Session& session, const RegisterBlock&) {
      Quietly([&] {
        c.work(session);
        session.HandBack(answer);
      });
    });
    RegisterBlock regs = sent;
    regs.bx = c.command;
    const RegisterBlock asked = regs;
    const std::optional<Fault> fault = Ask(regs);
    copy.join();
    EXPECT_EQ(fault.value_or(Fault{0, 0}),
              (Fault{FaultNumber::AccessDenied, FaultLocation::Multiplex}))
        << c.what;
    EXPECT_EQ(regs, asked) << c.what;
    EXPECT_EQ(scratch.Exists("here/VOLKA.RPT") ? scratch.Read("here/VOLKA.RPT") : "-", c.report)
        << c.what;
    for (const char* other : {"OTHER.RPT", "volka.rpt", "X"}) {
      EXPECT_FALSE(scratch.Exists(std::string("here/") + other)) << c.what << ": " << other;
    }
    EXPECT_FALSE(scratch.Exists("VOLKA.RPT")) << c.what;
    unlinkat(copyDir.Get(), SocketName, 0);
    unlinkat(here.Get(), "VOLKA.RPT", 0);
    lock.Release();
  }
}

// The peer's text is shown as the program's own is, each byte as its CP437
// glyph: an escape sequence reaches the terminal as harmless glyphs.
TEST_F(MultiplexClientTest, ThePeersTextReachesTheConsoleAsGlyphsOnly) {
  StartCopy([&](RequesterSession& session, const RegisterBlock&) {
    session.ScreenWrite("\x1B]0;owned\x07\x1B[2J\x9B" "6n\x7F");
    session.HandBack(answer);
  });
  RegisterBlock regs = sent;
  regs.bx = 3;
  const std::optional<Fault> fault = Ask(regs);
  copy.join();
  EXPECT_FALSE(fault);
  // 1Bh the left arrow, 9Bh the cent sign, 7Fh the house.
  EXPECT_EQ(Shown(), "\u2190]0;owned\a\u2190[2J\u00A2" "6n\u2302");
  EXPECT_EQ(regs, answer);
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
}  // namespace volka::gnulinux
