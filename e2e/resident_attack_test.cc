// The resident copy under attack: another local user plants what root's
// report or swap file would be written through, a requester's console takes
// nothing, the runtime directory is one root must not use, the copy is
// stopped, its lock held, its socket file taken away, or it is sent a
// signal nobody expects. Cases that need root or a second user (nobody) are
// skipped where the machine does not allow them.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/resident_fixture.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::optional<struct stat> Lstat(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// A file as it is now, read without following a link and without an open
// that can wait: nobody may swap a FIFO in between a look and a read.
struct Snapshot {
  struct stat info {};
  std::string content;
};
std::optional<Snapshot> ReadAsItIs(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Snapshot snapshot;
  if (fstat(fd, &snapshot.info) == 0 && S_ISREG(snapshot.info.st_mode)) {
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
      snapshot.content.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return snapshot;
}

// Whether process `pid` holds a descriptor of the file `path` leads to.
bool Holds(pid_t pid, const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& name : Entries(fds)) {
    struct stat info {};
    if (stat((fds + "/" + name).c_str(), &info) == 0 && info.st_dev == file.st_dev &&
        info.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

// Nobody doing `plant` over and over until `until`, or until stopped.
class Planter {
 public:
  Planter(const std::function<void()>& plant, Clock::time_point until)
      : child_(StartAsNobody([&] {
          while (Clock::now() < until) plant();
          return 0;
        })) {}
  ~Planter() { Stop(); }
  void Stop() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_;
};

// Everything read from `fd`, in a thread of its own, until the other end
// is closed: a console that drains.
class Drain {
 public:
  explicit Drain(int fd) : thread_([this, fd] { Read(fd); }) {}
  ~Drain() { Finish(0ms); }
  // What was read, once the other end is closed or `limit` has passed.
  std::string Finish(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!closed_ && Clock::now() < until) std::this_thread::sleep_for(10ms);
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return text_;
  }

 private:
  void Read(int fd) {
    char buffer[4096];
    while (!stop_) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) continue;
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        text_.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closed_ = true;  // EIO on a terminal's master side once no one has it open
        return;
      }
    }
  }

  std::atomic<bool> stop_ = false;
  std::atomic<bool> closed_ = false;
  std::string text_;
  std::thread thread_;
};

// Every line of `lines` is in `text`, in that order.
bool ShowsInOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const auto& line : lines) {
    at = text.find(line, at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

struct Launch {
  std::string cwd;               // default: the test's own directory
  std::vector<std::string> env;  // NAME=value, ahead of the test's own, so that they win
  std::string terminal;          // made the run's controlling terminal, so its console
  int console = -1;              // standard error, the console when there is no terminal
};

class ResidentAttackTest : public ResidentTest {
 protected:
  // The report of Sample once sampled, on the console and in the file.
  const std::string ReportShown = Report(SampledLines, "\n");
  const std::string ReportFile = Report(SampledLines, "\r\n");

  // As the fixture's Start, with more ways to set the run up. The test's
  // own runtime directory stays in the environment (behind whatever
  // `launch.env` puts first), so the fixture ends whatever is left.
  Process Begin(const std::vector<std::string>& arguments, const Launch& launch = {}) {
    Process process;
    const int serial = runs_++;
    process.out = Root("attack-out." + std::to_string(serial));
    process.err = Root("attack-err." + std::to_string(serial));
    std::vector<std::string> args = {binary};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = launch.env;
    for (const auto& own : {"VOLKA_MACHINE=" + ProfilePath(), "TMPDIR=" + Root("tmp"),
                            "XDG_RUNTIME_DIR=" + Root("run")}) {
      env.push_back(own);
    }
    const std::vector<char*> argv = ExecList(args), envp = ExecList(env);
    const std::string cwd = launch.cwd.empty() ? Cwd() : launch.cwd;

    process.pid = fork();
    if (process.pid == 0) {
      setsid();
      // A session leader without a terminal that opens one gets it as its
      // controlling terminal.
      if (!launch.terminal.empty() && open(launch.terminal.c_str(), O_RDWR | O_CLOEXEC) < 0) {
        _exit(126);
      }
      if (chdir(cwd.c_str()) != 0) _exit(126);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(process.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = launch.console >= 0
                          ? launch.console
                          : open(process.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ExecWithStdio(argv.data(), envp.data(), in, out, err);
    }
    EXPECT_GT(process.pid, 0);
    return process;
  }

  Timed RunWithin(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                  const Launch& launch = {}) {
    return FinishWithin(Begin(arguments, launch), limit);
  }

  // Lets nobody through the test's directory to the places it is given.
  void OpenTheWayForNobody() { chmod(Root("").c_str(), 0711); }

  // A directory of nobody's that everybody may write in, sticky like /tmp,
  // where root is about to run REPORT: empty when nobody cannot use it.
  std::string DirectoryOfNobody() {
    OpenTheWayForNobody();
    const std::string dir = Root("shared");
    // Nobody's own, so that the kernel's protection of links in sticky
    // directories (fs.protected_symlinks) has no say and the program's
    // own care is what is tested.
    if (mkdir(dir.c_str(), 0700) != 0 || chown(dir.c_str(), NobodyUid, NobodyUid) != 0 ||
        chmod(dir.c_str(), 01777) != 0) {
      return {};
    }
    const char* path = dir.c_str();
    if (AsNobody([&] { return access(path, W_OK | X_OK) == 0 ? 0 : 1; }) != 0) return {};
    return dir;
  }

  // The copy has taken its first samples: REPORT shows them.
  void AwaitSamples() {
    std::string seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
          seen = RunVolka({"REPORT"}).err;
          return seen == ReportShown;
        },
        5s))
        << "the report shows:\n"
        << seen;
  }

  void InstallAndAwaitSamples() {
    const RunResult sample = RunVolka(Sample);
    EXPECT_EQ(sample.exitCode, 0) << sample.err;
    AwaitSamples();
  }

  // Root's REPORT in `dir`, where nobody puts something at VOLKA.RPT
  // after REPORT has moved root's old one to VOLKA.BAK and before the
  // report is created: first with the copy stopped in between, which holds
  // that moment open, then again and again for about two seconds while
  // nobody keeps planting. Each run must end, and either write a plain
  // file of root's or be refused with fault 5: at 3Ch, or at 56h when what
  // nobody put there is in place already for the backup, which moves no
  // entry of another user's. The first is refused at 3Ch.
  void ReportWhileNobodyPlants(const std::string& dir, const std::function<void()>& plant,
                               const std::string& what, pid_t copy) {
    const std::string report = dir + "/VOLKA.RPT";
    Launch there;
    there.cwd = dir;

    WriteFile(report, "root's old report\r\n");
    kill(copy, SIGSTOP);
    const Process first = Begin({"REPORT"}, there);
    const bool movedAway = WaitUntil([&] { return !Lstat(report); }, 5s);
    const int planted = AsNobody([&] { return (plant(), 0); });
    kill(copy, SIGCONT);
    const Timed held = FinishWithin(first, 10s);
    ASSERT_EQ(planted, 0) << what;
    ASSERT_TRUE(movedAway) << what << ": REPORT did not move the old report away";
    ASSERT_TRUE(held.ended) << what << ": REPORT did not end within 10 s";
    EXPECT_EQ(held.result.exitCode, 161) << what;
    EXPECT_EQ(held.result.err, FaultLine(5, 0x3C)) << what;

    const auto until = Clock::now() + 2s;
    Planter planter(plant, until + 1s);
    for (int run = 0; run < 100 && Clock::now() < until; ++run) {
      const Timed timed = RunWithin({"REPORT"}, 10s, there);
      const RunResult& result = timed.result;
      ASSERT_TRUE(timed.ended) << what << ": REPORT did not end within 10 s";
      if (result.exitCode == 161) {
        EXPECT_TRUE(result.err == FaultLine(5, 0x3C) || result.err == FaultLine(5, 0x56))
            << what << ": " << result.err;
        continue;
      }
      EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.err;
      EXPECT_EQ(result.err, ReportShown) << what;
      // Nobody owns the directory and may replace root's report at once:
      // the file is looked at and read through one descriptor.
      const auto written = ReadAsItIs(report);
      ASSERT_TRUE(written) << what << ": no report after a REPORT that ended with 0";
      const struct stat& info = written->info;
      if (info.st_uid == NobodyUid) continue;  // replaced since: the run is over
      EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_uid == 0 && info.st_nlink == 1)
          << what << ": mode " << std::oct << info.st_mode << std::dec << ", owner "
          << info.st_uid << ", links " << info.st_nlink;
      EXPECT_EQ(written->content, ReportFile) << what;
    }
  }

 private:
  std::atomic<int> runs_ = 0;
};

TEST_F(ResidentAttackTest, ReportNameAnotherUserPlantsIsNeverWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  const std::string dir = DirectoryOfNobody();
  if (dir.empty()) GTEST_SKIP() << "user nobody cannot be used here";
  const std::string report = dir + "/VOLKA.RPT";

  const std::string secret = Root("secret");
  const std::string Secret = "root's alone\n";
  WriteFile(secret, Secret);
  chmod(secret.c_str(), 0600);

  const std::string node = dir + "/null";
  const char* to = report.c_str();
  const struct {
    const char* what;
    std::function<bool()> prepare;  // as root, before; false: not possible here
    std::function<void()> plant;    // as nobody
  } cases[] = {
      {"a symbolic link to a file only root may read", [] { return true; },
       [&] { symlink(secret.c_str(), to); }},
      {"a symbolic link to /dev/null", [] { return true; }, [&] { symlink("/dev/null", to); }},
      {"a hard link to a device node of nobody's (1,3, as /dev/null)",
       [&] {
         return mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                chown(node.c_str(), NobodyUid, NobodyUid) == 0;
       },
       [&] { link(node.c_str(), to); }},
      {"a file of nobody's", [] { return true; },
       [&] {
         const int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
         if (fd >= 0) close(fd);
       }},
  };
  InstallAndAwaitSamples();
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  int tried = 0;
  for (const auto& c : cases) {
    for (const char* name : {"VOLKA.RPT", "VOLKA.BAK"}) unlink((dir + "/" + name).c_str());
    if (!c.prepare()) continue;
    ++tried;
    ReportWhileNobodyPlants(dir, c.plant, c.what, *pid);

    EXPECT_EQ(ReadFile(secret), Secret) << c.what;
    for (const auto& name : Entries(dir)) {
      const auto file = ReadAsItIs(dir + "/" + name);
      if (file && file->info.st_uid == NobodyUid && S_ISREG(file->info.st_mode)) {
        EXPECT_EQ(file->content, "") << c.what << ": nobody's " << name;
      }
    }
  }
  EXPECT_GT(tried, 0);

  const RunResult status = RunVolka({"STATUS"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
}

TEST_F(ResidentAttackTest, ReportNamedAsAFifoHoldsUpNeitherRequesterNorCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  const std::string dir = DirectoryOfNobody();
  if (dir.empty()) GTEST_SKIP() << "user nobody cannot be used here";
  const std::string report = dir + "/VOLKA.RPT";
  const char* to = report.c_str();

  InstallAndAwaitSamples();
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  // A FIFO without a reader: an open for writing that waits for one never
  // comes back.
  ReportWhileNobodyPlants(
      dir, [&] { mkfifo(to, 0666); }, "a FIFO", *pid);

  const Timed status = RunWithin({"STATUS"}, 8s);
  ASSERT_TRUE(status.ended) << "STATUS did not end within 8 s";
  EXPECT_EQ(status.result.exitCode, 0) << status.result.err;
  EXPECT_NE(status.result.err.find("Install time       : "), std::string::npos)
      << status.result.err;
  kill(*pid, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << "the copy did not end at SIGTERM";
  EXPECT_FALSE(FileExists(SocketPath()));
}

TEST_F(ResidentAttackTest, ConsoleThatDoesNotDrainIsGivenUpAndTheCopyServesOthers) {
  enum class Console { FullTerminal, StoppedTerminal, FullSocket };
  const struct {
    const char* what;
    Console console;
  } cases[] = {
      {"a terminal whose master nobody reads", Console::FullTerminal},
      {"a terminal whose output is stopped (Ctrl-S)", Console::StoppedTerminal},
      {"standard error a socket nobody reads", Console::FullSocket},
  };
  // The first sample is 100 s away: the report is 1023 lines of some 70
  // bytes, more than the copy sends ahead of the requester's replies, so
  // that it has to wait for the stuck one.
  const RunResult sample = RunVolka({"M2", "SAMPLE", "1820", "0", "1023"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  std::vector<std::string> lines;
  for (int port = 0; port < 0x3FF; ++port) lines.push_back(ReportLine(port, Untested));

  int round = 0;
  for (const auto& c : cases) {
    Launch stuck;
    stuck.cwd = Root("stuck." + std::to_string(round++));
    mkdir(stuck.cwd.c_str(), 0700);
    int drainFrom = -1;  // where the console's output is read once it may flow
    int slave = -1;      // the test's own end of the terminal, to stop or fill it
    int ours = -1;       // the test's copy of the requester's standard error
    if (c.console == Console::FullSocket) {
      int ends[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
      drainFrom = ends[0];
      ours = stuck.console = ends[1];
      const std::string block(4096, 'x');
      while (send(ours, block.data(), block.size(), MSG_DONTWAIT) > 0) {
      }
    } else {
      drainFrom = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(drainFrom, 0);
      ASSERT_EQ(grantpt(drainFrom), 0);
      ASSERT_EQ(unlockpt(drainFrom), 0);
      stuck.terminal = ptsname(drainFrom);
      slave = open(stuck.terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(slave, 0);
      if (c.console == Console::StoppedTerminal) {
        ASSERT_EQ(tcflow(slave, TCOOFF), 0);
      } else {
        const std::string block(4096, 'x');
        while (write(slave, block.data(), block.size()) > 0) {
        }
      }
    }

    const Process blocked = Begin({"REPORT"}, stuck);
    if (ours >= 0) close(ours);
    // The requester has made the report file: the copy is serving it, and
    // the requester is stuck on its console with the first lines.
    EXPECT_TRUE(WaitUntil([&] { return FileExists(stuck.cwd + "/VOLKA.RPT"); }, 5s)) << c.what;

    const Timed status = RunWithin({"STATUS"}, 8s);
    ASSERT_TRUE(status.ended) << c.what << ": STATUS did not end within 8 s";
    EXPECT_EQ(status.result.exitCode, 0) << c.what << "\n" << status.result.err;
    EXPECT_NE(status.result.err.find("Install time       : "), std::string::npos)
        << c.what << "\n"
        << status.result.err;
    siginfo_t state{};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(blocked.pid), &state, WEXITED | WNOHANG | WNOWAIT),
              0);
    EXPECT_EQ(state.si_pid, 0) << c.what
                               << ": the stuck REPORT ended before its console took anything";

    // The console takes its text again.
    Drain drain(drainFrom);
    if (c.console == Console::StoppedTerminal) tcflow(slave, TCOON);
    if (slave >= 0) close(slave);
    const Timed report = FinishWithin(blocked, 10s);
    const std::string shown = drain.Finish(5s);
    close(drainFrom);
    ASSERT_TRUE(report.ended) << c.what << ": REPORT did not end once its console drained";
    // A cut answer, or all of it: never 0 with part of it.
    if (report.result.exitCode == 0) {
      EXPECT_TRUE(ShowsInOrder(shown, lines)) << c.what << ": 0 after a cut report";
      EXPECT_EQ(ReadFile(stuck.cwd + "/VOLKA.RPT"), Report(lines, "\r\n")) << c.what;
    } else {
      EXPECT_EQ(report.result.exitCode, 187) << c.what;
      EXPECT_NE(shown.find("Z&O Volkaport: Error #31 at address $0000002F!"), std::string::npos)
          << c.what << ", the console ends with:\n"
          << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 300));
    }
  }
  EXPECT_FALSE(Gone(*pid));
}

TEST_F(ResidentAttackTest, SwapFileNameAnotherUserTookIsNeitherWrittenNorRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  WriteFile(ProfilePath(), Machine(false));
  OpenTheWayForNobody();
  ASSERT_EQ(chmod(Root("tmp").c_str(), 01777), 0);  // shared, like /tmp
  const std::string swap = SwapFile();
  const char* path = swap.c_str();
  const std::string Theirs = "nobody's own\n";
  const int planted = AsNobody([&] {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    const bool whole =
        write(fd, Theirs.data(), Theirs.size()) == static_cast<ssize_t>(Theirs.size());
    close(fd);
    return whole ? 0 : 1;
  });
  if (planted != 0) GTEST_SKIP() << "user nobody cannot be used here";
  const auto Unchanged = [&] {
    const auto info = Lstat(swap);
    return info && S_ISREG(info->st_mode) && info->st_uid == NobodyUid &&
           (info->st_mode & 07777) == 0600 && ReadFile(swap) == Theirs;
  };

  const RunResult sample = RunVolka(Sample);
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  EXPECT_EQ(sample.err, Settings("C:\\~VOLKA.TMP file\n" + Warning));
  const std::vector<pid_t> copies = CopiesOfThisTest();
  ASSERT_EQ(copies.size(), 1u);
  AwaitSamples();  // many sleeps, each a write of the image
  EXPECT_TRUE(Unchanged());
  EXPECT_FALSE(Holds(copies.front(), swap)) << "the copy has nobody's file open";

  const RunResult unload = RunVolka({"UNLOAD"});
  EXPECT_EQ(unload.exitCode, 0) << unload.err;
  EXPECT_TRUE(WaitUntil([&] { return Gone(copies.front()); }, 3s));
  EXPECT_TRUE(Unchanged()) << "nobody's file was changed or removed";
}

TEST_F(ResidentAttackTest, CopyThatEndsLeavesTheSwapFileOfTheCopyAfterIt) {
  // A first copy still runs when the next one installs: the next one
  // takes the first one's live swap file for no stale one, neither
  // removes nor writes it, and keeps its image in a file without a name;
  // the first one ends after that, removes its own file only, and the
  // next one gives its file the name at its next sleep.
  WriteFile(ProfilePath(), Machine(false));
  const std::string run2 = Root("run2");
  mkdir(run2.c_str(), 0700);
  Launch elsewhere;
  elsewhere.env = {"XDG_RUNTIME_DIR=" + run2};
  const struct {
    const char* what;
    bool forUsers;                      // root has one copy per machine, whatever the variable
    std::function<void(pid_t)> before;  // what lets the next copy in
    Launch next;                        // how the next copy is installed and asked
    std::function<void(pid_t)> end;     // what ends the first one
  } cases[] = {
      // A user's runs with and without the runtime directory of a login
      // session: two runtime directories, one TMP directory.
      {"a copy of another runtime directory, unloaded", true, [](pid_t) {}, elsewhere,
       [&](pid_t) { EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0); }},
      // Stopped while its socket file went, it finds the next copy in its
      // place when it goes on, and ends.
      {"a copy stopped while its socket file was taken away", false,
       [&](pid_t first) {
         kill(first, SIGSTOP);
         unlink(SocketPath().c_str());
       },
       {},
       [](pid_t first) { kill(first, SIGCONT); }},
  };
  for (const auto& c : cases) {
    if (c.forUsers && geteuid() == 0) {
      std::cout << "not for root, whose copy is one per machine: " << c.what << "\n";
      continue;
    }
    ASSERT_EQ(RunVolka(Sample).exitCode, 0) << c.what;
    const auto first = ResidentPid();
    ASSERT_TRUE(first) << c.what;
    ASSERT_TRUE(Holds(*first, SwapFile())) << c.what;
    const auto firstFile = Lstat(SwapFile());
    ASSERT_TRUE(firstFile) << c.what;

    c.before(*first);
    const Timed next = RunWithin(Sample, 15s, c.next);
    ASSERT_EQ(next.result.exitCode, 0) << c.what << "\n" << next.result.err;
    const std::string socket =
        (c.next.env.empty() ? RuntimeDir() : run2 + "/volka") + "/copy/socket";
    const auto nextPid = ListenerOf(socket);
    ASSERT_TRUE(nextPid) << c.what;
    ASSERT_NE(*nextPid, *first) << c.what;
    const auto stillThere = Lstat(SwapFile());
    EXPECT_TRUE(stillThere && stillThere->st_ino == firstFile->st_ino)
        << c.what << ": the next install took the live swap file of the first copy for a stale one";
    EXPECT_TRUE(Holds(*first, SwapFile())) << c.what;
    EXPECT_FALSE(Holds(*nextPid, SwapFile())) << c.what;

    c.end(*first);
    EXPECT_TRUE(WaitUntil([&] { return Gone(*first); }, 3s)) << c.what << ": the first copy stays";
    EXPECT_TRUE(WaitUntil([&] { return Holds(*nextPid, SwapFile()); }, 3s))
        << c.what << ": the swap file of the copy that stays is "
        << (FileExists(SwapFile()) ? "another file" : "gone");
    const Timed report = RunWithin({"REPORT"}, 8s, c.next);
    EXPECT_EQ(report.result.exitCode, 0) << c.what << "\n" << report.result.err;

    EXPECT_EQ(RunWithin({"UNLOAD"}, 8s, c.next).result.exitCode, 0) << c.what;
    EXPECT_TRUE(WaitUntil([&] { return Gone(*nextPid); }, 3s)) << c.what;
    EXPECT_FALSE(FileExists(SwapFile())) << c.what;
  }
}

TEST_F(ResidentAttackTest, RuntimeDirectoryNotToBeTrustedIsNotUsed) {
  // Not trusted, the variable gives way to /tmp/volka-<uid> (/run/volka
  // for root), which every run of this user on this machine shares: this
  // test's own, where the machine allows it.
  PrivateTmpAndRun();
  const std::string shared =
      geteuid() == 0 ? "/run/volka" : "/tmp/volka-" + std::to_string(geteuid());
  if (ListenerOf(shared + "/copy/socket")) {
    GTEST_SKIP() << "a copy of this user's listens in " << shared;
  }
  const bool sharedWasThere = FileExists(shared);

  const std::string relative = Cwd("run");
  Launch relativeVariable;
  relativeVariable.env = {"XDG_RUNTIME_DIR=run"};
  const struct {
    const char* what;
    std::function<bool()> make;  // false: not possible here
    std::string dir;             // where nothing may appear
    Launch launch;
  } cases[] = {
      {"a directory of nobody's (needs root)",
       [&] { return chown(Root("run").c_str(), NobodyUid, NobodyUid) == 0; },
       Root("run"),
       {}},
      {"a relative path", [&] { return mkdir(relative.c_str(), 0700) == 0; }, relative,
       relativeVariable},
  };
  for (const auto& c : cases) {
    if (!c.make()) continue;
    const Timed sample = RunWithin(Sample, 15s, c.launch);
    ASSERT_EQ(sample.result.exitCode, 0) << c.what << "\n" << sample.result.err;
    EXPECT_EQ(sample.result.err, EmsSettings) << c.what;
    const std::vector<pid_t> copies = CopiesOfThisTest();
    ASSERT_EQ(copies.size(), 1u) << c.what;
    EXPECT_EQ(ListenerOf(shared + "/copy/socket"), copies.front()) << c.what;

    const Timed status = RunWithin({"STATUS"}, 8s, c.launch);
    EXPECT_EQ(status.result.exitCode, 0) << c.what << "\n" << status.result.err;
    const Timed unload = RunWithin({"UNLOAD"}, 8s, c.launch);
    EXPECT_EQ(unload.result.exitCode, 0) << c.what << "\n" << unload.result.err;
    EXPECT_TRUE(WaitUntil([&] { return Gone(copies.front()); }, 3s)) << c.what;
    EXPECT_EQ(Entries(c.dir), std::vector<std::string>{}) << c.what;
  }
  if (!sharedWasThere) {
    unlink((shared + "/lock").c_str());
    rmdir((shared + "/copy").c_str());
    rmdir(shared.c_str());
  }
}

TEST_F(ResidentAttackTest, RuntimeDirectorySwappedUnderTheCopyHoldsNothingUp) {
  const std::string moved = RuntimeDir() + ".old";  // beside it: a rename, not a copy
  const struct {
    const char* what;
    std::function<bool()> replace;  // the directory put where the copy's was
    int unloadExit;
    std::string unloadErr;
  } cases[] = {
      {"a new directory", [&] { return mkdir(RuntimeDir().c_str(), 0700) == 0; }, 16,
       ErrorLine("Nonsense, for program is not in memory")},
      {"a symbolic link to the copy's own",
       [&] { return symlink(moved.c_str(), RuntimeDir().c_str()) == 0; }, 161,
       RuntimeDirectoryRefused(RuntimeDir(), "is a symbolic link, not a directory") +
           FaultLine(5, 0x2F)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunVolka(Sample).exitCode, 0) << c.what;
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid) << c.what;
    ASSERT_EQ(rename(RuntimeDir().c_str(), moved.c_str()), 0) << c.what;
    ASSERT_TRUE(c.replace()) << c.what;

    const Timed unload = RunWithin({"UNLOAD"}, 8s);
    ASSERT_TRUE(unload.ended) << c.what << ": UNLOAD did not end within 8 s";
    EXPECT_EQ(unload.result.exitCode, c.unloadExit) << c.what;
    EXPECT_EQ(unload.result.err, c.unloadErr) << c.what;
    kill(*pid, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << c.what << ": SIGTERM";
    EXPECT_FALSE(FileExists(moved + "/copy/socket")) << c.what;

    std::error_code ignored;
    std::filesystem::remove_all(RuntimeDir(), ignored);
    std::filesystem::remove_all(moved, ignored);
  }
}

TEST_F(ResidentAttackTest, StoppedCopyKeepsNobodyWaitingForLongAndActsOnNothingLate) {
  // Requests, all at once, to a copy stopped with SIGSTOP: each ends as if
  // no copy were there, SAMPLE without making a second copy. Told so, the
  // requesters' users must not see the copy do any of it once it goes on.
  const std::string absent = ErrorLine("Nonsense, for program is not in memory");
  struct Request {
    const char* what;
    std::vector<std::string> arguments;
    int exit;
    std::string err;
  };
  const struct {
    const char* what;
    std::vector<Request> requests;
  } rounds[] = {
      {"STATUS, RESET and SAMPLE",
       {{"STATUS", {"STATUS"}, 17, absent},
        {"RESET", {"RESET"}, 17, absent},
        {"SAMPLE", Sample, 189, EmsSettings + FaultLine(33, 0x2F)}}},
      {"UNLOAD", {{"UNLOAD", {"UNLOAD"}, 16, absent}}},
  };
  InstallAndAwaitSamples();
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  for (const auto& round : rounds) {
    ASSERT_EQ(kill(*pid, SIGSTOP), 0);
    std::vector<Process> runs;
    for (const Request& request : round.requests) runs.push_back(Begin(request.arguments));
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Request& request = round.requests[i];
      const Timed run = FinishWithin(runs[i], 9s);
      EXPECT_TRUE(run.ended) << request.what << " did not end within 9 s";
      EXPECT_EQ(run.result.exitCode, request.exit)
          << request.what << ", after " << run.took.count() << " ms";
      EXPECT_EQ(run.result.err, request.err) << request.what;
    }
    EXPECT_EQ(CopiesOfThisTest(), std::vector<pid_t>{*pid}) << round.what;

    ASSERT_EQ(kill(*pid, SIGCONT), 0);
    // The same copy, with its results: neither reset nor unloaded.
    const Timed after = RunWithin({"REPORT"}, 8s);
    EXPECT_EQ(after.result.exitCode, 0) << "after " << round.what << " and SIGCONT:\n"
                                        << after.result.err;
    EXPECT_EQ(after.result.err, ReportShown) << "after " << round.what << " and SIGCONT";
    EXPECT_EQ(ListenerOf(SocketPath()), pid) << "after " << round.what << " and SIGCONT";
    if (Gone(*pid)) break;
  }
}

TEST_F(ResidentAttackTest, InstallLockThatIsNeverLetGoKeepsNobodyWaitingForLong) {
  InstallAndAwaitSamples();
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  const int lock = open((RuntimeDir() + "/lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  // A request needs no lock: the copy answers.
  const Timed status = RunWithin({"STATUS"}, 9s);
  EXPECT_TRUE(status.ended) << "STATUS did not end within 9 s";
  EXPECT_EQ(status.result.exitCode, 0) << "after " << status.took.count() << " ms:\n"
                                       << status.result.err;

  // An install does.
  kill(*pid, SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  const Timed sample = RunWithin(Sample, 14s);
  EXPECT_TRUE(sample.ended) << "SAMPLE did not end within 14 s";
  EXPECT_EQ(sample.result.exitCode, 189) << "after " << sample.took.count() << " ms";
  EXPECT_EQ(sample.result.err, EmsSettings + FaultLine(33, 0x2F));
  EXPECT_TRUE(CopiesOfThisTest().empty());
  EXPECT_FALSE(FileExists(SocketPath()));
  close(lock);
}

// What is planted at the install lock is refused and named at once: it is
// looked at before it is opened, so a FIFO holds nobody up and a second
// name of another file is neither opened, locked nor written.
TEST_F(ResidentAttackTest, InstallLockThatIsNoPlainFileIsRefusedAndNamedAtOnce) {
  const std::string lock = RuntimeDir() + "/lock";
  const std::string other = RuntimeDir() + ".other";  // a link stays within one file system
  const struct {
    const char* what;
    std::function<bool()> plant;
    const char* problem;
  } cases[] = {
      {"a FIFO", [&] { return mkfifo(lock.c_str(), 0600) == 0; }, "is not a regular file"},
      {"a hard link to another file",
       [&] {
         WriteFile(other, "another file's own\n");
         return chmod(other.c_str(), 0600) == 0 && link(other.c_str(), lock.c_str()) == 0;
       },
       "has another name (a hard link)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0) << c.what;
    ASSERT_TRUE(c.plant()) << c.what;
    const auto planted = Lstat(lock);
    ASSERT_TRUE(planted) << c.what;
    const Timed sample = RunWithin(Sample, 8s);
    ASSERT_TRUE(sample.ended) << c.what << ": SAMPLE waits on it";
    EXPECT_LT(sample.took, 2s) << c.what;
    EXPECT_EQ(sample.result.exitCode, 161) << c.what;
    EXPECT_EQ(sample.result.err, "volka: " + lock + " " + c.problem +
                                     "; the resident copy needs it removed\n" + FaultLine(5, 0x2F))
        << c.what;
    const auto after = Lstat(lock);
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(after->st_ino, planted->st_ino) << c.what;
    EXPECT_EQ(after->st_mode, planted->st_mode) << c.what;
    if (FileExists(other)) {
      EXPECT_EQ(ReadFile(other), "another file's own\n") << c.what;
      EXPECT_EQ(after->st_atime, planted->st_atime) << c.what << ": the other file was opened";
    }
    EXPECT_TRUE(CopiesOfThisTest().empty()) << c.what;
    std::error_code ignored;
    std::filesystem::remove_all(RuntimeDir(), ignored);
    std::filesystem::remove(other, ignored);
  }
}

TEST_F(ResidentAttackTest, DeletedSocketFileIsBoundAgainAndOneCopyStays) {
  ASSERT_EQ(RunVolka(Sample).exitCode, 0);
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  ASSERT_EQ(unlink(SocketPath().c_str()), 0);
  EXPECT_TRUE(WaitUntil([&] { return ListenerOf(SocketPath()) == pid; }, 2s))
      << "nobody listens on the socket file any more";
  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 0);

  // A SAMPLE right after the deletion finds the copy, or installs the one
  // copy that stays.
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(unlink(SocketPath().c_str()), 0) << "round " << round;
    const Timed sample = RunWithin(Sample, 15s);
    EXPECT_TRUE(sample.result.exitCode == 0 || sample.result.exitCode == 14)
        << "round " << round << ": " << sample.result.exitCode << "\n"
        << sample.result.err;
    std::vector<pid_t> copies;
    EXPECT_TRUE(WaitUntil(
        [&] {
          copies = CopiesOfThisTest();
          return copies.size() == 1 && ListenerOf(SocketPath()) == copies.front();
        },
        5s))
        << "round " << round << ": " << copies.size() << " copies";
    const RunResult status = RunVolka({"STATUS"});
    EXPECT_EQ(status.exitCode, 0) << "round " << round << "\n" << status.err;
  }
}

TEST_F(ResidentAttackTest, EverySignalThatWouldEndTheCopyEndsItCleanly) {
  WriteFile(ProfilePath(), Machine(false));
  const struct {
    const char* name;
    int signal;
  } cases[] = {
      {"SIGQUIT", SIGQUIT},   {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
      {"SIGXFSZ", SIGXFSZ},   {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGPWR", SIGPWR},
      {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunVolka(Sample).exitCode, 0) << c.name;
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid) << c.name;
    ASSERT_TRUE(FileExists(SwapFile())) << c.name;
    ASSERT_EQ(kill(*pid, c.signal), 0) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << c.name << ": the copy stays";
    EXPECT_FALSE(FileExists(SocketPath())) << c.name << ": the socket file stays";
    EXPECT_FALSE(FileExists(SwapFile())) << c.name << ": the swap file stays";
  }
}

TEST_F(ResidentAttackTest, RootCopyHoldsNoPrivilege) {
  if (geteuid() != 0) GTEST_SKIP() << "only a root copy has privileges to drop";
  InstallAndAwaitSamples();
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  const std::string status = ReadFile("/proc/" + std::to_string(*pid) + "/status");
  for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    const std::size_t at = status.find(std::string("\n") + field + ":\t");
    ASSERT_NE(at, std::string::npos) << field;
    EXPECT_EQ(std::strtoull(status.c_str() + at + std::strlen(field) + 3, nullptr, 16), 0u)
        << field << " in\n"
        << status;
  }
  EXPECT_NE(status.find("\nNoNewPrivs:\t1\n"), std::string::npos) << status;
  // And it still samples and answers.
  EXPECT_EQ(RunVolka({"REPORT"}).err, ReportShown);
}

}  // namespace
}  // namespace volka::e2e
