// A resident copy in hard conditions: a report to a full file system, its
// swap file taken away, a runtime directory it must not trust, a request
// from another user. Cases that need root (mounting, another user id) are
// skipped where the machine does not allow them.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "e2e/raw_request.h"
#include "e2e/resident_fixture.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// What the console shows of a fault's error line, and the exit code that
// goes with it (the number less 100, low 8 bits).
std::string FaultLine(int number, int location) {
  char text[64];
  std::snprintf(text, sizeof text, "Error #%d at address $%08X", number, location);
  return ErrorLine(text);
}
int FaultExit(int number) { return (number - 100) & 0xFF; }

class ResidentFaultTest : public ResidentTest {
 protected:
  std::string InstallTimeShown() {
    const RunResult status = RunVolka({"STATUS"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    const std::size_t at = status.err.find("Install time       : ");
    return at == std::string::npos ? std::string() : status.err.substr(at, 29);
  }
};

// M2 over 0000h..03FEh on the fixture's machine: 30Fh and 310h in use.
std::vector<std::string> WideReport() {
  std::vector<std::string> lines;
  for (int port = 0; port < 0x3FF; ++port) {
    lines.push_back(ReportLine(port, port == 0x30F || port == 0x310 ? kUsed : kFree));
  }
  return lines;
}

// Fills the file system at `dir` to its last byte.
void Fill(const std::string& dir) {
  const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "x", 1) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

TEST_F(ResidentFaultTest, ReportToAFullFileSystemFailsAndTheCopyKeepsItsResults) {
  // The report is about 33 kB: it fills an empty 16 kB file system midway.
  const struct {
    const char* what;
    bool fillFirst;
  } cases[] = {{"a full file system", true}, {"one that fills during the report", false}};
  const RunResult sample = RunVolka({"M2", "SAMPLE", "1", "0", "1023"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  std::this_thread::sleep_for(300ms);
  const std::vector<pid_t> copies = CopiesOfThisTest();
  ASSERT_EQ(copies.size(), 1u);
  const std::string installed = InstallTimeShown();
  const std::string whole = Report(WideReport(), "\r\n");

  for (const auto& c : cases) {
    Options options;
    options.cwd = Root("full");
    mkdir(options.cwd.c_str(), 0755);
    if (mount("tmpfs", options.cwd.c_str(), "tmpfs", 0, "size=16k") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    mounted = options.cwd;
    if (c.fillFirst) Fill(options.cwd);
    const int descriptors = OpenDescriptors(copies.front());

    const RunResult report = RunVolka({"REPORT"}, options);
    EXPECT_EQ(report.exitCode, FaultExit(39)) << c.what;
    EXPECT_TRUE(report.err.ends_with(FaultLine(39, 0x40))) << c.what << "\n" << report.err;
    // What reached the file stays there, and it is what the report holds.
    const std::string written = ReadFile(options.cwd + "/VOLKA.RPT");
    EXPECT_TRUE(whole.starts_with(written)) << c.what;
    if (!c.fillFirst) {
      EXPECT_GT(written.size(), 8192u) << c.what;
    }
    EXPECT_EQ(OpenDescriptors(copies.front()), descriptors) << c.what;

    EXPECT_EQ(InstallTimeShown(), installed) << c.what;
    const RunResult again = RunVolka({"REPORT"});
    EXPECT_EQ(again.exitCode, 0) << c.what;
    EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), whole) << c.what;

    ASSERT_EQ(umount2(mounted.c_str(), 0), 0);
    mounted.clear();
  }
}

TEST_F(ResidentFaultTest, SwapFileTakenAwayIsWrittenAgainAndNothingIsLost) {
  WriteFile(ProfilePath(), Machine(false));
  const std::string elsewhere = Root("elsewhere");
  const struct {
    const char* what;
    std::function<void()> takeAway;
    bool writtenAgain;  // else the file's place holds something not to write through
  } cases[] = {
      {"deleted", [&] { unlink(SwapFile().c_str()); }, true},
      {"deleted with its directory, which comes back",
       [&] {
         unlink(SwapFile().c_str());
         rmdir(Root("tmp").c_str());
         std::this_thread::sleep_for(200ms);  // sleeps without anywhere to write
         mkdir(Root("tmp").c_str(), 0700);
       },
       true},
      {"replaced by a symbolic link",
       [&] {
         WriteFile(elsewhere, "not the copy's");
         unlink(SwapFile().c_str());
         symlink(elsewhere.c_str(), SwapFile().c_str());
       },
       false},
  };
  for (const auto& c : cases) {
    SampleForAWhile();
    const std::string image = ReadFile(SwapFile());
    ASSERT_GT(image.size(), 2048u) << c.what;
    const std::string installed = InstallTimeShown();

    c.takeAway();
    std::this_thread::sleep_for(200ms);  // a few sleeps
    struct stat info {};
    ASSERT_EQ(lstat(SwapFile().c_str(), &info), 0) << c.what;
    if (c.writtenAgain) {
      EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << c.what;
      EXPECT_EQ(ReadFile(SwapFile()), image) << c.what;
    } else {
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.what;
      EXPECT_EQ(ReadFile(elsewhere), "not the copy's") << c.what;
    }

    const RunResult report = RunVolka({"REPORT"});
    EXPECT_EQ(report.exitCode, 0) << c.what;
    EXPECT_EQ(report.err, Report(kSampledLines, "\n")) << c.what;
    EXPECT_EQ(InstallTimeShown(), installed) << c.what;

    const std::vector<pid_t> copies = CopiesOfThisTest();
    ASSERT_EQ(copies.size(), 1u) << c.what;
    EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0) << c.what;
    EXPECT_TRUE(WaitUntil([&] { return Gone(copies.front()); }, 3s)) << c.what;
    EXPECT_FALSE(FileExists(SwapFile())) << c.what;
    if (!c.writtenAgain) {
      EXPECT_EQ(ReadFile(elsewhere), "not the copy's") << c.what;
    }
  }
}

TEST_F(ResidentFaultTest, RuntimeDirectoryOthersCouldSteerIsRefused) {
  const std::string other = Root("other");
  const auto Made = [&](mode_t mode) {
    return mkdir(RuntimeDir().c_str(), 0700) == 0 && chmod(RuntimeDir().c_str(), mode) == 0;
  };
  const struct {
    const char* what;
    std::function<bool()> make;  // false: not possible here
  } cases[] = {
      {"made by another user",
       [&] { return Made(0700) && chown(RuntimeDir().c_str(), kNobody, kNobody) == 0; }},
      {"open to the group and others", [&] { return Made(0755); }},
      {"open to everyone", [&] { return Made(0777); }},
      {"a symbolic link to a directory",
       [&] {
         return mkdir(other.c_str(), 0700) == 0 &&
                symlink(other.c_str(), RuntimeDir().c_str()) == 0;
       }},
      {"a file",
       [&] {
         WriteFile(RuntimeDir(), "");
         return FileExists(RuntimeDir());
       }},
  };
  int tried = 0;
  for (const auto& c : cases) {
    if (c.make()) {
      ++tried;
      const RunResult sample = RunVolka(kSample);
      EXPECT_EQ(sample.err, FaultLine(5, 0x2F)) << c.what;
      EXPECT_EQ(sample.exitCode, 161) << c.what;
      EXPECT_TRUE(CopiesOfThisTest().empty()) << c.what;
      EXPECT_FALSE(FileExists(SocketPath())) << c.what;
      const RunResult status = RunVolka({"STATUS"});
      EXPECT_EQ(status.err, FaultLine(5, 0x2F)) << c.what;
      EXPECT_EQ(status.exitCode, 161) << c.what;
    }
    std::error_code ignored;
    std::filesystem::remove_all(RuntimeDir(), ignored);
    std::filesystem::remove_all(other, ignored);
  }
  if (tried == 0) GTEST_SKIP() << "no case could be set up here";
}

TEST_F(ResidentFaultTest, RuntimeDirectoryOpenedWhileResidentIsRefusedUntilClosed) {
  SampleForAWhile();
  ASSERT_EQ(chmod(RuntimeDir().c_str(), 0711), 0);
  const RunResult status = RunVolka({"STATUS"});
  EXPECT_EQ(status.err, FaultLine(5, 0x2F));
  EXPECT_EQ(status.exitCode, 161);
  ASSERT_EQ(chmod(RuntimeDir().c_str(), 0700), 0);
  EXPECT_EQ(RunVolka({"REPORT"}).err, Report(kSampledLines, "\n"));
}

TEST_F(ResidentFaultTest, ConsoleThatTakesNothingDoesNotHoldUpTheCopy) {
  const RunResult sample = RunVolka({"M2", "SAMPLE", "1", "0", "1023"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  std::this_thread::sleep_for(200ms);
  const std::vector<pid_t> copies = CopiesOfThisTest();
  ASSERT_EQ(copies.size(), 1u);
  const int descriptors = OpenDescriptors(copies.front());

  // A report of about 33 kB into a pipe that holds 4 kB and that nobody reads.
  int console[2];
  ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
  fcntl(console[1], F_SETPIPE_SZ, 4096);
  const std::string stuckDir = Root("stuck");
  mkdir(stuckDir.c_str(), 0700);
  const int stuck = open(stuckDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RawConnection blocked(SocketPath());
  const int passed[] = {console[1], stuck};
  ASSERT_TRUE(blocked.Send(Encode(RequestFor(1)), passed));
  close(console[1]);
  close(stuck);

  // Everybody else is served meanwhile, and so is the stuck requester.
  const int here = open(Cwd().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const Exchange status = SendRequest(SocketPath(), RequestFor(3), here, 8s);
  close(here);
  EXPECT_EQ(status.outcome, Outcome::Answered) << Describe(status.outcome);
  Registers answer;
  EXPECT_EQ(blocked.Await(8s, answer), Outcome::Answered);
  EXPECT_EQ(ReadFile(stuckDir + "/VOLKA.RPT"), Report(WideReport(), "\r\n"));
  close(console[0]);
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors(copies.front()) == descriptors; }, 2s));
}

// In a child, as user nobody when `asNobody`, with the right to pass any
// file permission kept, so that the socket is in reach and only the copy's
// own check of its peer can refuse the request. Exits 0 when the
// connection was closed without an answer, 1 when answered, 77 when the
// child could not become nobody with that right.
[[noreturn]] void RequestInChild(const std::string& socketPath, const Registers& request,
                                 bool asNobody) {
  alarm(10);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  data[0].effective = data[0].permitted = 1U << CAP_DAC_OVERRIDE;
  if (asNobody &&
      (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(0, nullptr) != 0 ||
       setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0 ||
       syscall(SYS_capset, &header, data) != 0 || geteuid() != kNobody)) {
    _exit(77);
  }
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RawConnection connection(socketPath);
  const int passed[] = {null, root};
  if (!connection.Connected()) _exit(2);
  if (!connection.Send(Encode(request), passed)) _exit(0);  // closed at once
  Registers answer;
  switch (connection.Await(5s, answer)) {
    case Outcome::Closed: _exit(0);
    case Outcome::Answered: _exit(1);
    default: _exit(3);
  }
}

TEST_F(ResidentFaultTest, RequestFromAnotherUserIsDroppedAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  SampleForAWhile();
  const std::vector<pid_t> copies = CopiesOfThisTest();
  ASSERT_EQ(copies.size(), 1u);
  const std::string installed = InstallTimeShown();
  const int descriptors = OpenDescriptors(copies.front());

  const struct {
    const char* who;
    std::uint16_t command;
    bool asNobody;
    int exit;  // 0 dropped, 1 answered
  } cases[] = {
      {"nobody, RESET", 2, true, 0},
      {"nobody, UNLOAD", 4, true, 0},
      {"the copy's own user, the same way", 3, false, 1},
  };
  for (const auto& c : cases) {
    const pid_t child = fork();
    if (child == 0) RequestInChild(SocketPath(), RequestFor(c.command), c.asNobody);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.who;
  }

  EXPECT_FALSE(Gone(copies.front()));
  EXPECT_EQ(OpenDescriptors(copies.front()), descriptors);
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_EQ(report.err, Report(kSampledLines, "\n"));
  EXPECT_EQ(InstallTimeShown(), installed);
}

}  // namespace
}  // namespace volka::e2e
