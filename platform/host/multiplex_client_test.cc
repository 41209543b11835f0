#include "platform/host/multiplex_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/host/request_socket.h"
#include "platform/host/runtime_dir.h"
#include "platform/host/scratch_dir_for_test.h"
#include "platform/host/wake_source.h"

namespace volka::host {
namespace {

// A requester with its console on a pipe and its current directory in a
// scratch directory that is also its XDG_RUNTIME_DIR.
class MultiplexClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime = old;
    setenv("XDG_RUNTIME_DIR", scratch.Path().c_str(), 1);
    runtimeDir = RuntimeDirectory();
    ASSERT_EQ(pipe2(consolePipe, O_CLOEXEC | O_NONBLOCK), 0);
    console.Retarget(consolePipe[1]);
    scratch.MakeDir("here");
    here.Reset(open((scratch / "here").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    files.SetCurrentDirectory(here.Get());
  }
  void TearDown() override {
    if (oldRuntime)
      setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    close(consolePipe[0]);
    close(consolePipe[1]);
  }

  std::string SocketPath() const { return runtimeDir + "/socket"; }

  // True when another process could take the install lock now.
  bool LockFree() const {
    const UniqueFd other(open((runtimeDir + "/lock").c_str(), O_RDWR | O_CLOEXEC));
    return other && flock(other.Get(), LOCK_EX | LOCK_NB) == 0;
  }

  ScratchDir scratch;
  std::optional<std::string> oldRuntime;
  std::string runtimeDir;
  int consolePipe[2] = {-1, -1};
  Console console;
  DosFiles files{{}};
  UniqueFd here;
  InstallLock lock;
  MultiplexClient client{console, files, lock};
  const RegisterBlock sent{0xE456, 1, 0, 0x4F4B, 5, 6, 7, 8, 9};
};

TEST_F(MultiplexClientTest, NobodyListeningLeavesRegistersAndHoldsTheLock) {
  const struct {
    const char* what;
    bool staleSocket;
  } cases[] = {{"no socket", false}, {"the socket of a killed copy", true}};
  for (const auto& c : cases) {
    if (c.staleSocket) BindRequestSocket(SocketPath());  // bound, closed, never listened
    RegisterBlock regs = sent;
    client.Request(regs);
    EXPECT_EQ(regs, sent) << c.what;
    EXPECT_TRUE(lock.Held()) << c.what;
    EXPECT_FALSE(LockFree()) << c.what;
    lock.Release();
  }
}

TEST_F(MultiplexClientTest, CopyThatClosesWithoutAnswerLeavesRegisters) {
  UniqueFd listener = BindRequestSocket(SocketPath());
  ASSERT_EQ(listen(listener.Get(), 1), 0);
  // The copy's socket does not block; this one waits for the requester.
  ASSERT_EQ(fcntl(listener.Get(), F_SETFL, 0), 0);
  std::thread copy([&] {
    const UniqueFd connection(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    char bytes[32];
    recv(connection.Get(), bytes, sizeof bytes, 0);
  });
  RegisterBlock regs = sent;
  client.Request(regs);
  copy.join();
  EXPECT_EQ(regs, sent);
}

TEST_F(MultiplexClientTest, AnswerComesBackAndTheCopyWorksOnTheRequestersConsoleAndDirectory) {
  UniqueFd listener = BindRequestSocket(SocketPath());
  ASSERT_EQ(listen(listener.Get(), 1), 0);
  WakeSource wakes(std::move(listener), UniqueFd());
  wakes.ArmRequests(sent.ax, sent.dx);

  RegisterBlock regs = sent;
  std::thread requester([&] { client.Request(regs); });
  Request request;
  ASSERT_EQ(wakes.Wait(request), WakeSource::Wake::Request);
  EXPECT_EQ(request.registers, sent);
  EXPECT_TRUE(LockFree());  // a copy answered: nothing is being installed

  // What the copy writes reaches the requester's console, and the file it
  // creates lands in the requester's directory.
  EXPECT_EQ(write(request.console.Get(), "Reset done!", 11), 11);
  const UniqueFd report(
      openat(request.directory.Get(), "VOLKA.RPT", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  EXPECT_TRUE(report);
  const RegisterBlock answer{sent.ax, 8, 0, sent.dx, 5, 6, 7, 8, 9};
  EXPECT_TRUE(SendRegisters(request.connection.Get(), answer));
  requester.join();

  EXPECT_EQ(regs, answer);
  char shown[32] = {};
  EXPECT_EQ(read(consolePipe[0], shown, sizeof shown), 11);
  EXPECT_STREQ(shown, "Reset done!");
  EXPECT_TRUE(scratch.Exists("here/VOLKA.RPT"));
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace volka::host
