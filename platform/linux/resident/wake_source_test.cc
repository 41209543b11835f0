/*
 * Drives the wait of a resident copy over real sockets, timers, signals and inotify events. Most
 * tests queue connections and requests first and then call Wait on the same thread, which works
 * because a local connection and its first message are held by the kernel until they are accepted
 * and read. A short timer bounds most waits, so a request that must not wake the copy shows as a
 * Timer wake. What the requester got is then read from its own end: an answer, or a closed
 * connection.
 */
#include "platform/linux/resident/wake_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/linux/resident/session_wire.h"
#include "platform/linux/resident/socket_file.h"
#include "test_support/scratch_dir.h"
#include "test_support/attached_send.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint16_t ArmedAX = 0xE456;
constexpr std::uint16_t ArmedDX = 0x4F4B;

// A resident copy's wait on a socket in a scratch directory, driven from
// the test's own thread: requests are queued first, then one Wait runs.
class WakeSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartWaiting());
    wakes->ArmRequests({ArmedAX, ArmedDX});
  }

  // A wake source on a socket bound anew, its requests not armed yet.
  void StartWaiting() {
    // The old source goes first, and its armed identity with it; SetUp arms again, the unarmed
    // cases do not.
    wakes.reset();
    // A bind fails on a name that exists, and closing a socket does not remove its file.
    unlinkat(runDir.Get(), SocketName, 0);
    UniqueFd listener = BindRequestSocket(runDir.Get(), SocketName);
    ASSERT_EQ(listen(listener.Get(), SOMAXCONN), 0);
    wakes.emplace(std::move(listener), UniqueFd());
  }

  std::string SocketPath() const { return dir / "socket"; }

  UniqueFd Connect() const { return ConnectRequestSocket(runDir.Get(), SocketName); }

  // A well-formed request: the registers alone.
  UniqueFd SendRequest(const RegisterBlock& regs) const {
    UniqueFd connection = Connect();
    EXPECT_TRUE(SendRegisters(connection.Get(), regs));
    return connection;
  }

  // The answer on `connection` when one has come, else nullopt.
  static std::optional<RegisterBlock> AnswerOn(int connection) {
    std::uint8_t bytes[SessionMessageLimit];
    const ssize_t got = recv(connection, bytes, sizeof bytes, MSG_DONTWAIT);
    // Zero is a closed connection and a negative result is nothing to read or an error; both give
    // nullopt, so Reply polls first to tell silence from a close.
    if (got <= 0) return std::nullopt;
    const auto records = DecodeWork({bytes, static_cast<std::size_t>(got)});
    if (!records || records->size() != 1 || records->front().kind != WorkKind::Answer) {
      return std::nullopt;
    }
    return records->front().registers;
  }

  // A wait that ends at the next timer wake at the latest.
  WakeSource::Wake WaitAtMostATick(Request& request) {
    // One tick is about 55 ms. The wait accepts a queued connection on one pass and reads its
    // request on the next, well before the tick.
    wakes->Timer().Arm(1);
    const WakeSource::Wake wake = wakes->Wait(request);
    // The timer repeats, so left armed it could end a later wait that expects something else.
    wakes->Timer().Disarm();
    return wake;
  }

  // What the requester at the other end of `connection` got: its answer,
  // or nullopt for a closed connection. Does not wait.
  static std::optional<RegisterBlock> Reply(const UniqueFd& connection) {
    pollfd ready{connection.Get(), POLLIN, 0};
    // A closed peer also counts as readable, so with a timeout of 0 this fails only when the
    // connection is still open and unanswered.
    if (poll(&ready, 1, 0) != 1) {
      ADD_FAILURE() << "neither answered nor dropped";
      return std::nullopt;
    }
    return AnswerOn(connection.Get());
  }

  // Declared before runDir, whose initializer opens its path.
  ScratchDir dir;
  UniqueFd runDir{open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::optional<WakeSource> wakes;
};

TEST_F(WakeSourceTest, RequestsNotForThisCopyGetTheirRegistersBackAtOnce) {
  const struct {
    const char* what;
    bool armed;
    std::uint16_t ax, dx;
  } cases[] = {
      {"another AX", true, 0xE457, ArmedDX},
      {"another DX", true, ArmedAX, 0x4F4C},
      {"AX = 0", true, 0, ArmedDX},
      {"never armed", false, ArmedAX, ArmedDX},
      {"never armed, AX = DX = 0", false, 0, 0},  // what an unarmed copy holds
  };
  for (const auto& c : cases) {
    // Unarmed cases come last, since the fresh source stays in place for the rest of the loop.
    if (!c.armed) StartWaiting();
    const RegisterBlock sent{c.ax, 3, 0x1234, c.dx, 1, 2, 3, 4, 5};
    const UniqueFd connection = SendRequest(sent);
    Request request;
    // The answer is sent inside Wait, which then goes on waiting: the copy itself only sees the
    // tick.
    EXPECT_EQ(WaitAtMostATick(request), WakeSource::Wake::Timer) << c.what;
    EXPECT_EQ(Reply(connection), sent) << c.what;
  }
}

TEST_F(WakeSourceTest, MalformedRequestsAreDroppedAndTheNextOneIsServed) {
  // Nine registers of 16 bits make 18 bytes, so 17 and 19 miss the right size by one on either
  // side.
  const RegisterMessage message = EncodeRegisters({ArmedAX, 1, 0, ArmedDX, 0, 0, 0, 0, 0});
  const UniqueFd directory(open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const int one[] = {null.Get()};
  const int two[] = {null.Get(), directory.Get()};
  const struct {
    const char* what;
    std::size_t size;
    std::span<const int> passed;
  } cases[] = {
      {"17 bytes", 17, {}},
      {"19 bytes", 19, {}},
      {"a console passed along", 18, one},
      {"a console and a directory", 18, two},
  };
  for (const auto& c : cases) {
    const UniqueFd connection = Connect();
    std::uint8_t bytes[19] = {};
    std::memcpy(bytes, message.data(), message.size());
    ASSERT_TRUE(SendWithDescriptors(connection.Get(), std::span(bytes, c.size), c.passed)) << c.what;
    Request request;
    EXPECT_EQ(WaitAtMostATick(request), WakeSource::Wake::Timer) << c.what;
    EXPECT_EQ(Reply(connection), std::nullopt) << c.what;
    // Wait fills the caller's request only at a Request wake, so a dropped one leaves it empty.
    EXPECT_FALSE(request.connection) << c.what;
  }

  const RegisterBlock sent{ArmedAX, 1, 0, ArmedDX, 9, 9, 9, 9, 9};
  const UniqueFd connection = SendRequest(sent);
  Request request;
  ASSERT_EQ(WaitAtMostATick(request), WakeSource::Wake::Request);
  EXPECT_EQ(request.registers, sent);
  ASSERT_TRUE(request.connection);
  EXPECT_TRUE(SendAnswer(request.connection.Get(), {ArmedAX, 8, 0, ArmedDX, 9, 9, 9, 9, 9}));
  EXPECT_EQ(Reply(connection), (RegisterBlock{ArmedAX, 8, 0, ArmedDX, 9, 9, 9, 9, 9}));
}

TEST_F(WakeSourceTest, RequesterThatSendsNothingIsDroppedAfterASecond) {
  const UniqueFd silent = Connect();
  // The connection's second runs out first: the wait wakes at about 1.0 s, drops it and sleeps on
  // until the timer at 1.54 s.
  wakes->Timer().Arm(28);  // 1.54 s
  Request request;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wakes->Wait(request), WakeSource::Wake::Timer);
  // The drop at one second must not end the wait by itself.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
  EXPECT_EQ(Reply(silent), std::nullopt);
}

TEST_F(WakeSourceTest, MoreRequestersThanTheTableHoldsAreAllServed) {
  std::vector<UniqueFd> requesters;
  // With a limit of 32 this makes 36 requesters: 32 fill the table and four stay in the backlog
  // until slots come free.
  for (std::size_t i = 0; i < WakeSource::PendingLimit + 4; ++i) {
    requesters.push_back(SendRequest({ArmedAX, 3, 0, ArmedDX, static_cast<std::uint16_t>(i), 0, 0, 0, 0}));
  }
  std::set<std::uint16_t> served;
  // The cap turns a lost request into a failed count instead of an endless loop.
  for (int wake = 0; wake < 100 && served.size() < requesters.size(); ++wake) {
    Request request;
    if (WaitAtMostATick(request) != WakeSource::Wake::Request) continue;
    // SI carries the requester's index, so one served twice would not hide one that was missed.
    served.insert(request.registers.si);
    SendAnswer(request.connection.Get(), request.registers);
  }
  EXPECT_EQ(served.size(), requesters.size());
  for (const UniqueFd& connection : requesters) EXPECT_TRUE(Reply(connection));
}

TEST_F(WakeSourceTest, SilentConnectionIsDroppedOnTimeWhileWakesKeepComing) {
  const UniqueFd silent = Connect();
  const UniqueFd requester = SendRequest({ArmedAX, 3, 0, ArmedDX, 0, 0, 0, 0, 0});
  Request request;
  ASSERT_EQ(wakes->Wait(request), WakeSource::Wake::Request);  // both accepted by now
  // A copy that samples slowly at every tick: each wait finds the timer run out.
  wakes->Timer().Arm(1);
  const auto start = std::chrono::steady_clock::now();
  // Sleeping 60 ms outlasts a 55 ms tick, so every wait finds an event ready and never runs into
  // its own timeout. The overdue connection must go at the start of a wait.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1300)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(wakes->Wait(request), WakeSource::Wake::Timer);
  }
  wakes->Timer().Disarm();
  EXPECT_EQ(Reply(silent), std::nullopt);
}

TEST_F(WakeSourceTest, RequestThatWaitedWhileTheCopyWasBusyIsServed) {
  const UniqueFd first = SendRequest({ArmedAX, 3, 0, ArmedDX, 1, 0, 0, 0, 0});
  const UniqueFd second = SendRequest({ArmedAX, 3, 0, ArmedDX, 2, 0, 0, 0, 0});
  Request request;
  // This wait accepts both connections and returns one request; the other stays pending with its
  // one-second deadline running.
  ASSERT_EQ(WaitAtMostATick(request), WakeSource::Wake::Request);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a long report
  SendAnswer(request.connection.Get(), request.registers);
  Request next;
  // After 1.1 s the second request is overdue, but its bytes are already there to be read, so it
  // is kept and served.
  ASSERT_EQ(WaitAtMostATick(next), WakeSource::Wake::Request);
  EXPECT_NE(next.registers.si, request.registers.si);
}

TEST_F(WakeSourceTest, ExpirationsMissedWhileAwakeMakeOneWake) {
  wakes->Timer().Arm(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // about five ticks
  Request request;
  EXPECT_EQ(wakes->Wait(request), WakeSource::Wake::Timer);
  // The five ticks were taken together by the wait; the sixth is due only at about 330 ms.
  EXPECT_FALSE(wakes->Timer().TakeExpirations());
}

TEST_F(WakeSourceTest, AStopSignalEndsTheWait) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t old;
  // Blocked, the signal stays pending for the signalfd to read; otherwise its default action would
  // end the test process.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old), 0);
  UniqueFd signals(signalfd(-1, &usr1, SFD_NONBLOCK | SFD_CLOEXEC));
  UniqueFd listener = BindRequestSocket(runDir.Get(), "other");
  ASSERT_EQ(listen(listener.Get(), 1), 0);
  WakeSource stoppable(std::move(listener), std::move(signals));
  ASSERT_EQ(raise(SIGUSR1), 0);
  Request request;
  EXPECT_EQ(stoppable.Wait(request), WakeSource::Wake::Stop);
  // Wait has already read the signal from the descriptor, so unblocking it here delivers nothing.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The requester of a copy that was stopped gives up and goes; when the copy
// comes back, what it left behind is not carried out.
TEST_F(WakeSourceTest, ARequestWhoseRequesterHasGoneIsNotServed) {
  UniqueFd gone = SendRequest({ArmedAX, 2, 0, ArmedDX, 0, 0, 0, 0, 0});
  // The message outlives the close and can still be read in full; only the hang-up tells that
  // nobody waits for the answer.
  gone.Reset();
  const UniqueFd waiting = SendRequest({ArmedAX, 3, 0, ArmedDX, 7, 0, 0, 0, 0});
  Request request;
  ASSERT_EQ(WaitAtMostATick(request), WakeSource::Wake::Request);
  EXPECT_EQ(request.registers.bx, 3);
  EXPECT_EQ(request.registers.si, 7);
}

// The socket lives in copy/ of the runtime directory: a change in copy/
// wakes the copy, and so does either directory going away, as nobody
// could reach the copy by its path then; the lock's coming and going in
// the runtime directory does not.
TEST_F(WakeSourceTest, ChangesInTheRuntimeDirectoryWakeTheCopy) {
  // Moving the parent raises an event on the runtime directory's watch alone, and moving the inner
  // one on the socket directory's, so each watch is tried by itself.
  for (const char* moved : {"run", "run/copy"}) {
    dir.MakeDir("run");
    dir.MakeDir("run/copy");
    const UniqueFd runtime(open((dir / "run").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd copy(open((dir / "run/copy").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    SocketFile socket;
    UniqueFd listener = socket.Bind(copy.Get());
    ASSERT_EQ(listen(listener.Get(), 1), 0);
    // Watch follows Bind, which stores the directory and whose own new entry would otherwise count
    // as a change.
    WakeSource watching(std::move(listener), UniqueFd(), socket.Watch(runtime.Get()));
    Request request;
    dir.MakeFile("run/lock");
    ASSERT_EQ(unlink((dir / "run/copy/socket").c_str()), 0);
    // About 1.1 s for both waits together: a missed event shows as a Timer wake, not as a hang.
    watching.Timer().Arm(20);
    EXPECT_EQ(watching.Wait(request), WakeSource::Wake::DirectoryChanged) << moved;
    ASSERT_EQ(rename((dir / moved).c_str(), (dir / "moved").c_str()), 0) << moved;
    EXPECT_EQ(watching.Wait(request), WakeSource::Wake::DirectoryGone) << moved;
    std::filesystem::remove_all(dir / "run");
    std::filesystem::remove_all(dir / "moved");
  }
}

TEST_F(WakeSourceTest, AnotherUsersRequestIsDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Another user needs search permission on the directory and write permission on the socket to
  // connect, so that only the user check can turn the request away.
  chmod(dir.Path().c_str(), 0711);
  chmod(SocketPath().c_str(), 0777);
  int sentPipe[2];
  ASSERT_EQ(pipe(sentPipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    // As nobody: a well-formed request with the right identity.
    alarm(5);
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    UniqueFd connection;
    try {
      connection = ConnectRequestSocket(runDir.Get(), SocketName);
    } catch (...) {
      // Leaves without running destructors or returning into the test framework, which belong to
      // the parent.
      _exit(6);
    }
    if (!connection || !SendRegisters(connection.Get(), {ArmedAX, 3, 0, ArmedDX, 0, 0, 0, 0, 0})) {
      _exit(3);
    }
    // Tells the parent that the request is queued, so that its wait cannot run out before the
    // request is there.
    if (write(sentPipe[1], "s", 1) != 1) _exit(4);
    pollfd closed{connection.Get(), POLLIN, 0};
    // Four seconds stay below the alarm's five, so a connection left open ends with code 7 and not
    // by a signal.
    if (poll(&closed, 1, 4000) != 1) _exit(7);
    _exit(AnswerOn(connection.Get()) ? 5 : 0);  // dropped: the connection closes
  }
  // With the parent's write end closed, a child that exits early makes the read return 0 instead
  // of blocking.
  close(sentPipe[1]);
  char sent = 0;
  EXPECT_EQ(read(sentPipe[0], &sent, 1), 1);
  close(sentPipe[0]);
  Request request;
  EXPECT_EQ(WaitAtMostATick(request), WakeSource::Wake::Timer);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  // Zero means closed without an answer, 5 means answered; the other codes name the step that
  // failed.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace volka::gnulinux
