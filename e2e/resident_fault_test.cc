// A resident copy in hard conditions: a report to a full file system, its
// swap file taken away, a runtime directory it must not trust, requesters
// that stop doing its work, a request from another user. Cases that need
// root (mounting, another user id) are skipped where the machine does not
// allow them.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "e2e/raw_request.h"
#include "e2e/resident_fixture.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;

// The exit code that goes with a fault's error line (the number less 100,
// low 8 bits).
int FaultExit(int number) { return (number - 100) & 0xFF; }

// M2 over 0000h..03FEh on the fixture's machine: 30Fh and 310h in use.
std::vector<std::string> WideReport() {
  std::vector<std::string> lines;
  for (int port = 0; port < 0x3FF; ++port) {
    lines.push_back(ReportLine(port, port == 0x30F || port == 0x310 ? UsedVerdict : FreeVerdict));
  }
  return lines;
}

class ResidentFaultTest : public ResidentTest {
 protected:
  // A copy that samples 0000h..03FEh under M2 at every tick and has
  // results: its pid, or none (and the test fails) when it is not there.
  std::optional<pid_t> InstallWideCopy() {
    const RunResult sample = RunVolka({"M2", "SAMPLE", "1", "0", "1023"});
    EXPECT_EQ(sample.exitCode, 0) << sample.err;
    if (sample.exitCode != 0) return std::nullopt;
    WaitForResults(WideReport());
    const std::vector<pid_t> copies = CopiesOfThisTest();
    EXPECT_EQ(copies.size(), 1u);
    if (copies.size() != 1) return std::nullopt;
    return copies.front();
  }

  ResidentFaultTest() {
    mkdir(Root("asked").c_str(), 0700);
    asked_ = open(Root("asked").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~ResidentFaultTest() override { close(asked_); }

  std::string InstallTimeShown() {
    const RunResult status = RunVolka({"STATUS"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    const std::size_t at = status.err.find("Install time       : ");
    return at == std::string::npos ? std::string() : status.err.substr(at, 29);
  }

  // A report asked for on the wire, made in a directory of the test's own:
  // what it showed, or what went wrong.
  std::string ReportShown() {
    const Exchange got = AskToTheEnd(SocketPath(), RequestFor(1), asked_, 8s);
    return got.outcome == Outcome::Answered ? got.console : Describe(got);
  }

  // Waits until the copy has sampled: its report shows `lines`.
  void WaitForResults(const std::vector<std::string>& lines) {
    std::string shown;
    EXPECT_TRUE(WaitUntil([&] { return (shown = ReportShown()) == Report(lines, "\n"); }, 10s))
        << "the last report: " << shown.substr(0, 400);
  }

  // Sample installed, and its results in.
  void SampleUntilResultsShow() {
    const RunResult sample = RunVolka(Sample);
    ASSERT_EQ(sample.exitCode, 0) << sample.err;
    WaitForResults(SampledLines);
  }

  // Two requests served: the copy has gone to sleep at least once since
  // the first was sent.
  void LetTheCopySleep() {
    for (int i = 0; i < 2; ++i) {
      const Exchange status = AskToTheEnd(SocketPath(), RequestFor(3), -1, 8s);
      EXPECT_EQ(status.outcome, Outcome::Answered) << Describe(status);
    }
  }

  // The copy's descriptors once it holds no request, seen after the
  // hang-up of one.
  int IdleDescriptors(pid_t pid) {
    const Exchange status = AskToTheEnd(SocketPath(), RequestFor(3), -1, 8s);
    EXPECT_EQ(status.outcome, Outcome::Answered) << Describe(status);
    return OpenDescriptors(pid);
  }

  // Waits until the copy holds `descriptors` again.
  void ExpectDescriptorsBack(pid_t pid, int descriptors, const char* what) {
    int seen = -1;
    EXPECT_TRUE(WaitUntil([&] { return (seen = OpenDescriptors(pid)) == descriptors; }, 5s))
        << what << ": the copy holds " << seen << " descriptors, " << descriptors << " before";
  }

 private:
  int asked_ = -1;

};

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
  // The report is about 33 B: it fills an empty 16 B file system midway.
  const struct {
    const char* what;
    bool fillFirst;
  } cases[] = {{"a full file system", true}, {"one that fills during the report", false}};
  const std::optional<pid_t> copy = InstallWideCopy();
  ASSERT_TRUE(copy);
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
    const int descriptors = IdleDescriptors(*copy);

    const RunResult report = RunVolka({"REPORT"}, options);
    EXPECT_EQ(report.exitCode, FaultExit(39)) << c.what;
    EXPECT_TRUE(report.err.ends_with(FaultLine(39, 0x40))) << c.what << "\n" << report.err;
    // No cut report is left to pass for a whole one; what reached the file
    // was shown on the console.
    struct stat info {};
    EXPECT_NE(lstat((options.cwd + "/VOLKA.RPT").c_str(), &info), 0) << c.what;
    if (!c.fillFirst) {
      EXPECT_GT(report.err.size(), 8192u) << c.what;
    }
    ExpectDescriptorsBack(*copy, descriptors, c.what);

    EXPECT_EQ(InstallTimeShown(), installed) << c.what;
    const RunResult again = RunVolka({"REPORT"});
    EXPECT_EQ(again.exitCode, 0) << c.what;
    EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), whole) << c.what;

    ASSERT_EQ(umount2(mounted.c_str(), 0), 0);
    mounted.clear();
  }
}

// A report that fills the disk is removed, so VOLKA.BAK keeps the last
// whole one through every REPORT after it: none moves a cut one over it.
TEST_F(ResidentFaultTest, ReportThatFillsTheDiskLeavesTheLastWholeOneAsTheBackup) {
  const std::optional<pid_t> copy = InstallWideCopy();
  ASSERT_TRUE(copy);
  const std::string whole = Report(WideReport(), "\r\n");
  Options options;
  options.cwd = Root("full");
  mkdir(options.cwd.c_str(), 0755);
  // Room for one whole report (about 33 KB), not for two.
  if (mount("tmpfs", options.cwd.c_str(), "tmpfs", 0, "size=48k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  mounted = options.cwd;
  ASSERT_EQ(RunVolka({"REPORT"}, options).exitCode, 0);
  ASSERT_EQ(ReadFile(options.cwd + "/VOLKA.RPT"), whole);

  for (const char* which : {"the first REPORT that fails", "the next one"}) {
    const RunResult report = RunVolka({"REPORT"}, options);
    EXPECT_EQ(report.exitCode, FaultExit(39)) << which;
    EXPECT_TRUE(report.err.ends_with(FaultLine(39, 0x40))) << which << "\n" << report.err;
    struct stat info {};
    EXPECT_NE(lstat((options.cwd + "/VOLKA.RPT").c_str(), &info), 0) << which;
    EXPECT_EQ(ReadFile(options.cwd + "/VOLKA.BAK"), whole) << which;
  }
  ASSERT_EQ(umount2(mounted.c_str(), 0), 0);
  mounted.clear();
}

TEST_F(ResidentFaultTest, SwapFileTakenAwayIsWrittenAgainAndNothingIsLost) {
  WriteFile(ProfilePath(), Machine(false));
  const std::string elsewhere = Root("elsewhere");
  // What the file's place holds after the copy has slept again.
  enum class Afterwards {
    WrittenAgain,  // the copy's file, its image in it
    LeftAlone,     // something not to write through
    // Nothing: the copy keeps to the directory it opened at SAMPLE, and a
    // new one of the same name is not it.
    NotMade,
  };
  const struct {
    const char* what;
    std::function<void()> takeAway;
    Afterwards afterwards;
  } cases[] = {
      {"deleted", [&] { unlink(SwapFile().c_str()); }, Afterwards::WrittenAgain},
      {"deleted with its directory, which comes back",
       [&] {
         unlink(SwapFile().c_str());
         rmdir(Root("tmp").c_str());
         LetTheCopySleep();  // without anywhere to write
         mkdir(Root("tmp").c_str(), 0700);
         chmod(Root("tmp").c_str(), 01777);  // as the fixture makes it
       },
       Afterwards::NotMade},
      {"replaced by a symbolic link",
       [&] {
         WriteFile(elsewhere, "not the copy's");
         unlink(SwapFile().c_str());
         symlink(elsewhere.c_str(), SwapFile().c_str());
       },
       Afterwards::LeftAlone},
  };
  for (const auto& c : cases) {
    SampleUntilResultsShow();
    const std::string image = ReadFile(SwapFile());
    ASSERT_GT(image.size(), 2048u) << c.what;
    const std::string installed = InstallTimeShown();

    c.takeAway();
    struct stat info {};
    if (c.afterwards == Afterwards::WrittenAgain) {
      std::string seen = "nothing";
      EXPECT_TRUE(WaitUntil(
          [&] {
            if (lstat(SwapFile().c_str(), &info) != 0) return false;
            seen = "mode " + std::to_string(info.st_mode) + ", " + std::to_string(info.st_size) +
                   " bytes";
            return S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600 &&
                   ReadFile(SwapFile()) == image;
          },
          5s))
          << c.what << ": the file's place holds " << seen;
    } else {
      LetTheCopySleep();
      if (c.afterwards == Afterwards::LeftAlone) {
        ASSERT_EQ(lstat(SwapFile().c_str(), &info), 0) << c.what;
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.what;
        EXPECT_EQ(ReadFile(elsewhere), "not the copy's") << c.what;
      } else {
        EXPECT_FALSE(FileExists(SwapFile())) << c.what;
      }
    }

    const RunResult report = RunVolka({"REPORT"});
    EXPECT_EQ(report.exitCode, 0) << c.what;
    EXPECT_EQ(report.err, Report(SampledLines, "\n")) << c.what;
    EXPECT_EQ(InstallTimeShown(), installed) << c.what;

    const std::vector<pid_t> copies = CopiesOfThisTest();
    ASSERT_EQ(copies.size(), 1u) << c.what;
    EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0) << c.what;
    EXPECT_TRUE(WaitUntil([&] { return Gone(copies.front()); }, 3s)) << c.what;
    if (c.afterwards == Afterwards::LeftAlone) {
      // Not the copy's to remove.
      EXPECT_TRUE(FileExists(SwapFile())) << c.what;
      EXPECT_EQ(ReadFile(elsewhere), "not the copy's") << c.what;
      unlink(SwapFile().c_str());
    } else {
      EXPECT_FALSE(FileExists(SwapFile())) << c.what;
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
    std::string problem;         // as the note before the fault line says it
  } cases[] = {
      {"made by another user",
       [&] { return Made(0700) && chown(RuntimeDir().c_str(), NobodyUid, NobodyUid) == 0; },
       "belongs to uid 65534, not to uid " + std::to_string(geteuid())},
      {"open to the group and others", [&] { return Made(0755); },
       "is open to other users (mode 0755)"},
      {"open to everyone", [&] { return Made(0777); }, "is open to other users (mode 0777)"},
      {"a symbolic link to a directory",
       [&] {
         return mkdir(other.c_str(), 0700) == 0 &&
                symlink(other.c_str(), RuntimeDir().c_str()) == 0;
       },
       "is a symbolic link, not a directory"},
      {"a file",
       [&] {
         WriteFile(RuntimeDir(), "");
         return FileExists(RuntimeDir());
       },
       "is not a directory"},
  };
  int tried = 0;
  for (const auto& c : cases) {
    if (c.make()) {
      ++tried;
      const std::string refused =
          RuntimeDirectoryRefused(RuntimeDir(), c.problem) + FaultLine(5, 0x2F);
      const RunResult sample = RunVolka(Sample);
      EXPECT_EQ(sample.err, refused) << c.what;
      EXPECT_EQ(sample.exitCode, 161) << c.what;
      EXPECT_TRUE(CopiesOfThisTest().empty()) << c.what;
      EXPECT_FALSE(FileExists(SocketPath())) << c.what;
      const RunResult status = RunVolka({"STATUS"});
      EXPECT_EQ(status.err, refused) << c.what;
      EXPECT_EQ(status.exitCode, 161) << c.what;
    }
    std::error_code ignored;
    std::filesystem::remove_all(RuntimeDir(), ignored);
    std::filesystem::remove_all(other, ignored);
  }
  if (tried == 0) GTEST_SKIP() << "no case could be set up here";
}

TEST_F(ResidentFaultTest, RuntimeDirectoryOpenedWhileResidentIsRefusedUntilClosed) {
  SampleUntilResultsShow();
  ASSERT_EQ(chmod(RuntimeDir().c_str(), 0711), 0);
  const RunResult status = RunVolka({"STATUS"});
  EXPECT_EQ(status.err,
            RuntimeDirectoryRefused(RuntimeDir(), "is open to other users (mode 0711)") +
                FaultLine(5, 0x2F));
  EXPECT_EQ(status.exitCode, 161);
  ASSERT_EQ(chmod(RuntimeDir().c_str(), 0700), 0);
  EXPECT_EQ(RunVolka({"REPORT"}).err, Report(SampledLines, "\n"));
}

// Bytes waiting on a connection: the copy has sent its work.
bool WorkWaiting(int connection) {
  int queued = 0;
  return ioctl(connection, SIOCINQ, &queued) == 0 && queued > 0;
}

// Sleeping in poll(2): a requester that has sent its request and waits.
bool WaitsInPoll(pid_t pid) {
  return ReadFile("/proc/" + std::to_string(pid) + "/wchan").find("poll") != std::string::npos;
}

// The process's one socket, shared with it (not read here, or it would
// take the process's messages): it hangs up when the copy closes its end.
int SocketOf(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return -1;
  int socket = -1;
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code error;
    if (!std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) {
      continue;
    }
    socket = static_cast<int>(
        syscall(SYS_pidfd_getfd, process, std::stoi(entry.path().filename().string()), 0));
    break;
  }
  close(process);
  return socket;
}

bool HungUp(int connection) {
  pollfd watched{connection, 0, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP) != 0;
}

// A requester that stops doing the copy's work holds the copy up for the
// copy's patience at most (2 s without a reply it waits for); then the
// copy gives it up, serves the others that came meanwhile, and holds no
// more than it did. One that keeps replying, however slowly, is served
// whole. A report begins with a create, whose reply the copy waits for.
TEST_F(ResidentFaultTest, RequesterThatStopsIsGivenUpWhileOthersAreServed) {
  const std::optional<pid_t> wide = InstallWideCopy();
  ASSERT_TRUE(wide);
  const pid_t copy = *wide;
  const int descriptors = IdleDescriptors(copy);
  const std::string whole = Report(WideReport(), "\r\n");

  const auto With = [](const std::function<void(Manner&)>& set) {
    Manner manner;
    set(manner);
    return manner;
  };
  const struct {
    const char* what;
    Manner manner;
    bool givenUp;
    bool timed;  // its silence is the copy's wait
  } cases[] = {
      {"one that reads nothing", With([](Manner& m) { m.reads = false; }), true, true},
      {"one that takes the create and never replies", With([](Manner& m) { m.replies = 0; }),
       true, true},
      // Given up before its reply comes, which then changes nothing.
      {"one that replies to the create after 3 s",
       With([](Manner& m) {
         m.replyDelay = 3s;
         m.slowReplies = 1;
       }),
       true, false},
      {"one whose first replies come 0.7 s late each",
       With([](Manner& m) {
         m.replyDelay = 700ms;
         m.slowReplies = 4;
       }),
       false, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string dir = Root("stalled." + std::to_string(round++));
    mkdir(dir.c_str(), 0700);
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RawConnection stalled(SocketPath());
    ASSERT_TRUE(stalled.Send(Encode(RequestFor(1)))) << c.what;
    std::future<Exchange> report = std::async(std::launch::async, [&] {
      return stalled.Await(20s, dirFd, c.manner);
    });
    // The copy is at its work before the others come.
    ASSERT_TRUE(WaitUntil(
        [&] { return WorkWaiting(stalled.Descriptor()) || FileExists(dir + "/VOLKA.RPT"); }, 5s))
        << c.what;

    const Process realStatus = Start({"STATUS"});
    const Exchange status = SendRequest(SocketPath(), RequestFor(3), -1, 10s);
    EXPECT_EQ(status.outcome, Outcome::Answered) << c.what << ": " << Describe(status);
    EXPECT_NE(status.console.find("Install time       : "), std::string::npos) << c.what;
    const RunResult shown = Finish(realStatus);
    EXPECT_EQ(shown.exitCode, 0) << c.what << "\n" << shown.err;
    EXPECT_NE(shown.err.find("Install time       : "), std::string::npos) << c.what;

    const Exchange got = report.get();
    close(dirFd);
    if (c.givenUp) {
      EXPECT_EQ(got.outcome, Outcome::Closed) << c.what << ": " << Describe(got);
      EXPECT_EQ(got.fileOperations, c.manner.reads ? 1 : 0) << c.what << ": " << Describe(got);
    } else {
      EXPECT_EQ(got.outcome, Outcome::Answered) << c.what << ": " << Describe(got);
      EXPECT_EQ(got.answer, ServedAnswer(RequestFor(1))) << c.what;
      EXPECT_EQ(got.filesLeftOpen, 0) << c.what;
      EXPECT_EQ(got.console, Report(WideReport(), "\n")) << c.what;
      EXPECT_EQ(ReadFile(dir + "/VOLKA.RPT"), whole) << c.what;
    }
    if (c.timed) {
      // The copy waited for it about 2 s, not less, and not much more.
      EXPECT_GE(got.silence, 1500ms) << c.what << ": " << Describe(got);
      EXPECT_LE(got.silence, 5000ms) << c.what << ": " << Describe(got);
    }
    ExpectDescriptorsBack(copy, descriptors, c.what);
    EXPECT_EQ(ReportShown(), Report(WideReport(), "\n")) << c.what;
  }
}

// The real requester when its console takes nothing (a terminal held by
// Ctrl-S, a pipe nobody reads): the copy is not held up past its patience,
// and serves the others meanwhile. Once the console takes text again the
// requester ends either served, with the whole report, or with the fault
// of a copy that let it go: never with a cut report as if served.
TEST_F(ResidentFaultTest, ConsoleThatTakesNothingDoesNotHoldUpTheCopy) {
  const std::optional<pid_t> wide = InstallWideCopy();
  ASSERT_TRUE(wide);
  const pid_t copy = *wide;
  const int descriptors = IdleDescriptors(copy);

  // A report of about 33 B shown on a pipe that holds 4 B and that
  // nobody reads for now.
  int console[2];
  ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
  fcntl(console[1], F_SETPIPE_SZ, 4096);
  const std::string dir = Root("stuck");
  mkdir(dir.c_str(), 0700);
  std::vector<std::string> args = {binary, "REPORT"};
  std::vector<std::string> env = {"VOLKA_MACHINE=" + ProfilePath(), "TMPDIR=" + Root("tmp"),
                                  "XDG_RUNTIME_DIR=" + Root("run")};
  const std::vector<char*> argv = ExecList(args), envp = ExecList(env);
  const pid_t stuck = fork();
  if (stuck == 0) {
    setsid();  // no controlling terminal: the console is standard error
    if (chdir(dir.c_str()) != 0) _exit(126);
    ExecWithStdio(argv.data(), envp.data(), open("/dev/null", O_RDONLY),
                  open("/dev/null", O_WRONLY), console[1]);
  }
  ASSERT_GT(stuck, 0);
  close(console[1]);

  // The copy began the report; the console fills up.
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir + "/VOLKA.RPT"); }, 5s));
  const Process realStatus = Start({"STATUS"});
  const Exchange status = SendRequest(SocketPath(), RequestFor(3), -1, 10s);
  EXPECT_EQ(status.outcome, Outcome::Answered) << Describe(status);
  const RunResult shown = Finish(realStatus);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  ExpectDescriptorsBack(copy, descriptors, "with the stuck requester still stuck");
  EXPECT_FALSE(Gone(stuck));

  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(console[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(console[0]);
  int exit = 0;
  ASSERT_EQ(waitpid(stuck, &exit, 0), stuck);
  ASSERT_TRUE(WIFEXITED(exit));
  const std::string whole = Report(WideReport(), "\r\n");
  if (WEXITSTATUS(exit) == 0) {
    EXPECT_EQ(text, Report(WideReport(), "\n"));
    EXPECT_EQ(ReadFile(dir + "/VOLKA.RPT"), whole);
  } else {
    EXPECT_EQ(WEXITSTATUS(exit), FaultExit(31));
    EXPECT_TRUE(text.ends_with(FaultLine(31, 0x2F)))
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
    EXPECT_TRUE(whole.starts_with(ReadFile(dir + "/VOLKA.RPT")));
  }
  EXPECT_EQ(ReportShown(), Report(WideReport(), "\n"));
}

// The real requester, stopped before it did the first of the copy's work,
// is given up; when it goes on, it finds the copy gone and says so, and
// does not end as if its request had been served.
TEST_F(ResidentFaultTest, RequesterGivenUpAfterTheWorkBeganEndsWithAFault) {
  const RunResult sample = RunVolka({"M2", "SAMPLE", "1", "0", "1023"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  WaitForResults(WideReport());
  const std::vector<pid_t> copies = CopiesOfThisTest();
  ASSERT_EQ(copies.size(), 1u);

  // A raw requester that reads nothing keeps the copy busy meanwhile, so
  // that the real one has sent its request and waits when it is stopped.
  RawConnection holder(SocketPath());
  ASSERT_TRUE(holder.Send(Encode(RequestFor(1))));
  ASSERT_TRUE(WaitUntil([&] { return WorkWaiting(holder.Descriptor()); }, 5s));
  Options options;
  options.cwd = Root("stopped");
  mkdir(options.cwd.c_str(), 0700);
  const Process stopped = Start({"REPORT"}, options);
  ASSERT_TRUE(WaitUntil([&] { return WaitsInPoll(stopped.pid); }, 5s));
  ASSERT_EQ(kill(stopped.pid, SIGSTOP), 0);
  const int connection = SocketOf(stopped.pid);
  if (connection < 0) {
    kill(stopped.pid, SIGCONT);
    GTEST_SKIP() << "cannot share another process's socket here (pidfd_getfd)";
  }

  Manner readsNothing;
  readsNothing.reads = false;
  const Exchange held = holder.Await(10s, -1, readsNothing);
  EXPECT_EQ(held.outcome, Outcome::Closed) << Describe(held);
  // Then the copy takes the stopped one's request, and gives it up too.
  EXPECT_TRUE(WaitUntil([&] { return HungUp(connection); }, 8s));
  EXPECT_TRUE(WorkWaiting(connection));  // it had begun
  close(connection);

  ASSERT_EQ(kill(stopped.pid, SIGCONT), 0);
  const RunResult ended = Finish(stopped);
  EXPECT_EQ(ended.exitCode, FaultExit(31)) << ended.err;
  EXPECT_EQ(ended.err, FaultLine(31, 0x2F));
  EXPECT_FALSE(Gone(copies.front()));
  EXPECT_EQ(ReportShown(), Report(WideReport(), "\n"));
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
       setresgid(NobodyUid, NobodyUid, NobodyUid) != 0 || setresuid(NobodyUid, NobodyUid, NobodyUid) != 0 ||
       syscall(SYS_capset, &header, data) != 0 || geteuid() != NobodyUid)) {
    _exit(77);
  }
  RawConnection connection(socketPath);
  if (!connection.Connected()) _exit(2);
  if (!connection.Send(Encode(request))) _exit(0);  // closed at once
  const Exchange got = connection.Await(5s);
  if (got.outcome == Outcome::Closed && got.messages == 0) _exit(0);
  if (got.outcome == Outcome::Answered) _exit(1);
  _exit(3);
}

TEST_F(ResidentFaultTest, RequestFromAnotherUserIsDroppedAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  SampleUntilResultsShow();
  const std::vector<pid_t> copies = CopiesOfThisTest();
  ASSERT_EQ(copies.size(), 1u);
  const std::string installed = InstallTimeShown();
  const int descriptors = IdleDescriptors(copies.front());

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
  ExpectDescriptorsBack(copies.front(), descriptors, "after the requests of both users");
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_EQ(report.err, Report(SampledLines, "\n"));
  EXPECT_EQ(InstallTimeShown(), installed);
}

}  // namespace
}  // namespace volka::e2e
