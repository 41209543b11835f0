// A real sampling session: SAMPLE leaves a resident copy behind, and later
// runs talk to it over the socket in their own runtime directory. Every
// test ends whatever copy it left (SIGTERM to the pid the socket names).
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "e2e/volka_runner.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;

// Empty ports read FFh; 30Fh is always in use; 310h reads 00h once, at the
// first read of the resident copy, then FFh for the next 63 reads.
std::string Machine(bool ems) {
  std::string text = "floating ff\nport 30f 12\ncycle 310 00";
  for (int i = 0; i < 63; ++i) text += " ff";
  text += "\n";
  if (!ems) text += "ems 0\n";
  return text;
}

const std::vector<std::string> kSample = {"M2", "SAMPLE", "1", "$30E", "4"};

std::string ReportLine(int port, const char* text) {
  char line[80];
  std::snprintf(line, sizeof line, "I/O port $%04X%s", port, text);
  return line;
}
constexpr const char* kFree = " is probably free";
constexpr const char* kUsed = " is probably NOT free";
constexpr const char* kUntested = " has not been tested YET: how did you get here ? ;-)";

// The report as the file holds it (CR LF) and as the console shows it.
std::string Report(const std::vector<std::string>& lines, const char* lineEnd) {
  std::string text;
  for (const auto& line : lines) text += line + lineEnd;
  return text;
}

std::string Settings(const std::string& swapLine) {
  return "Z&O Volkaport v1.2\xC3\x9F - finds free ISA I/O ports\n\n"
         "TSR Swap area      : " +
         swapLine +
         "\n"
         "Sampled I/O range  : [$030E..$0311]\n"
         "Sampling fr\xC3\xA9quency : every 1 tick (one tick is 1/18.2s)\n";
}
const std::string kEmsSettings = Settings("EMS memory");
const std::string kWarning = "                    (very BAD idea... unless you use a RAM disk)";

struct Options {
  std::string cwd;               // default: the test's own directory
  std::vector<std::string> env;  // NAME=value, besides the test's own
  bool removeCwd = false;        // run in a directory that no longer exists
};

struct Process {
  pid_t pid = -1;
  std::string out, err;
};

class ResidentTest : public VolkaTest {
 protected:
  ResidentTest() { WriteFile(ProfilePath(), Machine(true)); }
  ~ResidentTest() override {
    if (const auto pid = ResidentPid()) {
      kill(*pid, SIGTERM);
      if (!WaitUntil([&] { return Gone(*pid); }, 3s)) kill(*pid, SIGKILL);
    }
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  }

  std::string ProfilePath() const { return Root("resident.profile"); }
  std::string SocketPath() const { return Root("run") + "/volka/socket"; }
  std::string SwapFile() const { return Root("tmp") + "/~VOLKA.TMP"; }

  Process Start(const std::vector<std::string>& arguments, const Options& options = {}) {
    Process process;
    const int serial = runs++;
    process.out = Root("out." + std::to_string(serial));
    process.err = Root("err." + std::to_string(serial));
    std::vector<std::string> args = {binary};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"VOLKA_MACHINE=" + ProfilePath(), "TMPDIR=" + Root("tmp"),
                                    "XDG_RUNTIME_DIR=" + Root("run")};
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string cwd = options.cwd.empty() ? Cwd() : options.cwd;

    process.pid = fork();
    if (process.pid == 0) {
      setsid();  // no controlling terminal: the console is standard error
      if (chdir(cwd.c_str()) != 0) _exit(126);
      if (options.removeCwd && rmdir(cwd.c_str()) != 0) _exit(126);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(process.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(process.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    EXPECT_GT(process.pid, 0);
    return process;
  }

  RunResult Finish(const Process& process) {
    RunResult result;
    int status = 0;
    if (waitpid(process.pid, &status, 0) != process.pid) {
      ADD_FAILURE() << "could not run " << binary;
      return result;
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadFile(process.out);
    result.err = ReadFile(process.err);
    return result;
  }

  RunResult RunVolka(const std::vector<std::string>& arguments, const Options& options = {}) {
    return Finish(Start(arguments, options));
  }

  // The pid of the process listening on the socket, from its credentials.
  std::optional<pid_t> ResidentPid() const {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
    std::optional<pid_t> pid;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
      pid = credentials.pid;
    }
    close(fd);
    return pid;
  }

  static bool Gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && stat.compare(end, 4, ") Z ") == 0;
  }

  static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // A copy that samples every tick and has sampled a few times.
  void SampleForAWhile() {
    const RunResult sample = RunVolka(kSample);
    ASSERT_EQ(sample.exitCode, 0) << sample.err;
    std::this_thread::sleep_for(400ms);
  }

  const std::vector<std::string> kSampledLines = {
      ReportLine(0x30E, kFree), ReportLine(0x30F, kUsed), ReportLine(0x310, kUsed),
      ReportLine(0x311, kFree)};

  int runs = 0;
  std::string mounted;
};

TEST_F(ResidentTest, SampleInstallsACopyThatReportsToTheRequester) {
  const RunResult sample = RunVolka(kSample);
  EXPECT_EQ(sample.exitCode, 0);
  EXPECT_EQ(sample.err, kEmsSettings);
  EXPECT_EQ(sample.out, "");

  const RunResult status = RunVolka({"STATUS"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_TRUE(status.err.starts_with(kEmsSettings)) << status.err;
  EXPECT_NE(status.err.find("\nInstall time       : "), std::string::npos) << status.err;
  EXPECT_NE(status.err.find("\nCurrent time       : "), std::string::npos) << status.err;

  std::this_thread::sleep_for(400ms);
  WriteFile(Cwd("VOLKA.RPT"), "the one before");
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 0);
  // 310h read 00h at a single sample and FFh at all others: not free.
  EXPECT_EQ(report.err, Report(kSampledLines, "\n"));
  EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), Report(kSampledLines, "\r\n"));
  EXPECT_EQ(ReadFile(Cwd("VOLKA.BAK")), "the one before");

  EXPECT_EQ(RunVolka({"REPORT"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Cwd("VOLKA.BAK")), Report(kSampledLines, "\r\n"));
}

TEST_F(ResidentTest, ResetClearsTheResults) {
  // 36 ticks: the first sample comes about two seconds after installing.
  const RunResult sample = RunVolka({"M2", "SAMPLE", "36", "$30E", "4"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(RunVolka({"REPORT"}).err, Report({ReportLine(0x30E, kFree), ReportLine(0x30F, kUsed),
                                              ReportLine(0x310, kUsed), ReportLine(0x311, kFree)},
                                             "\n"));

  const RunResult reset = RunVolka({"RESET"});
  EXPECT_EQ(reset.exitCode, 0);
  EXPECT_EQ(reset.err, "....Reset done!\n");
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 0);
  const std::vector<std::string> untested = {
      ReportLine(0x30E, kUntested), ReportLine(0x30F, kUntested), ReportLine(0x310, kUntested),
      ReportLine(0x311, kUntested)};
  EXPECT_EQ(report.err, Report(untested, "\n"));
  EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), Report(untested, "\r\n"));
}

TEST_F(ResidentTest, SecondSampleFindsTheFirstCopy) {
  ASSERT_EQ(RunVolka(kSample).exitCode, 0);
  const auto pid = ResidentPid();
  const RunResult again = RunVolka(kSample);
  EXPECT_EQ(again.exitCode, 14);
  EXPECT_EQ(again.err, ErrorLine("Program already installed"));
  EXPECT_EQ(ResidentPid(), pid);
}

TEST_F(ResidentTest, TwoSamplesAtTheSameMomentInstallOneCopy) {
  for (int round = 0; round < 3; ++round) {
    const Process first = Start(kSample);
    const Process second = Start(kSample);
    const std::multiset<int> endings = {Finish(first).exitCode, Finish(second).exitCode};
    EXPECT_EQ(endings, (std::multiset<int>{0, 14})) << "round " << round;
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid);
    kill(*pid, SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  }
}

TEST_F(ResidentTest, UnloadRemovesTheCopy) {
  ASSERT_EQ(RunVolka(kSample).exitCode, 0);
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);

  const RunResult unload = RunVolka({"UNLOAD"});
  EXPECT_EQ(unload.exitCode, 0);
  EXPECT_EQ(unload.err, "Uninstalling Z&O Volkaport...\n");
  // Within the second that follows, nobody answers any more.
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 17);
  EXPECT_EQ(report.err, ErrorLine("Nonsense, for program is not in memory"));
  // Those two requests used up both attempts at removal: the copy gives up
  // with a beep on the console of the last request, and ends.
  const RunResult unloadAgain = RunVolka({"UNLOAD"});
  EXPECT_EQ(unloadAgain.exitCode, 16);
  EXPECT_EQ(unloadAgain.err, "\a" + ErrorLine("Nonsense, for program is not in memory"));

  EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  EXPECT_FALSE(FileExists(SocketPath()));
}

TEST_F(ResidentTest, KilledCopyDoesNotStopTheNextSample) {
  ASSERT_EQ(RunVolka(kSample).exitCode, 0);
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  kill(*pid, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  ASSERT_TRUE(FileExists(SocketPath()));  // left behind

  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 17);
  const RunResult sample = RunVolka(kSample);
  EXPECT_EQ(sample.exitCode, 0);
  EXPECT_EQ(sample.err, kEmsSettings);
  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 0);
}

TEST_F(ResidentTest, WithoutEmsTheImageLivesInASwapFileOnDriveC) {
  WriteFile(ProfilePath(), Machine(false));
  const RunResult sample = RunVolka(kSample);
  ASSERT_EQ(sample.exitCode, 0);
  EXPECT_EQ(sample.err, Settings("C:\\~VOLKA.TMP file\n" + kWarning));
  struct stat info {};
  ASSERT_EQ(lstat(SwapFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_GT(info.st_size, 2048);  // the per-port table at least

  // Deleted behind the copy's back, it is there again after the next sleep.
  unlink(SwapFile().c_str());
  EXPECT_TRUE(WaitUntil([&] { return FileExists(SwapFile()); }, 1s));

  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0);
  EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  EXPECT_FALSE(FileExists(SwapFile()));
}

TEST_F(ResidentTest, StopSignalsEndTheCopyCleanly) {
  WriteFile(ProfilePath(), Machine(false));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(RunVolka(kSample).exitCode, 0) << signal;
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid) << signal;
    ASSERT_TRUE(FileExists(SwapFile())) << signal;
    kill(*pid, signal);
    EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << signal;
    EXPECT_FALSE(FileExists(SwapFile())) << signal;
    EXPECT_FALSE(FileExists(SocketPath())) << signal;
  }
}

TEST_F(ResidentTest, SwapDirectoryThatDoesNotExistLeavesNothingResident) {
  WriteFile(ProfilePath(), Machine(false));
  Options options;
  options.env = {"TMP=C:\\NOSUCH"};
  const RunResult sample = RunVolka(kSample, options);
  EXPECT_EQ(sample.err, Settings("C:\\NOSUCH\\~VOLKA.TMP file\n" + kWarning) +
                            ErrorLine("Error #3 at address $0000003C"));
  EXPECT_NE(sample.exitCode, 0);
  EXPECT_FALSE(FileExists(SocketPath()));
  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 17);
}

TEST_F(ResidentTest, FailedReportKeepsTheCopyAndItsResults) {
  // Directories where the report cannot be created, for root as well.
  struct Place {
    const char* what;
    std::function<bool(Options&)> make;  // false: not available here
  };
  const Place places[] = {
      {"a directory without write permission",
       [&](Options& options) {
         options.cwd = Root("locked");
         return geteuid() != 0 && mkdir(options.cwd.c_str(), 0555) == 0;
       }},
      {"a read-only file system",
       [&](Options& options) {
         options.cwd = Root("readonly");
         if (mkdir(options.cwd.c_str(), 0755) != 0 ||
             mount("tmpfs", options.cwd.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
           return false;
         }
         mounted = options.cwd;
         return true;
       }},
      {"a directory that has been removed",
       [&](Options& options) {
         options.cwd = Root("removed");
         options.removeCwd = true;
         return mkdir(options.cwd.c_str(), 0755) == 0;
       }},
  };
  SampleForAWhile();
  for (const Place& place : places) {
    Options options;
    if (!place.make(options)) continue;
    const RunResult report = RunVolka({"REPORT"}, options);
    EXPECT_NE(report.exitCode, 0) << place.what;
    EXPECT_TRUE(report.err.starts_with("Z&O Volkaport: Error #")) << place.what << report.err;
    EXPECT_TRUE(report.err.ends_with(" at address $0000003C!\n")) << place.what << report.err;

    const RunResult status = RunVolka({"STATUS"});
    EXPECT_EQ(status.exitCode, 0) << place.what;
    EXPECT_TRUE(status.err.starts_with(kEmsSettings)) << place.what;
    const RunResult again = RunVolka({"REPORT"});
    EXPECT_EQ(again.exitCode, 0) << place.what;
    EXPECT_EQ(again.err, Report(kSampledLines, "\n")) << place.what;
  }
}

}  // namespace
}  // namespace volka::e2e
