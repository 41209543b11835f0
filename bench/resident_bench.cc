// Measures a resident copy sampling 1023 ports at every tick on the
// reference PC: the round trip of STATUS and of REPORT (whole foreground
// processes), the copy's CPU time per minute and its resident memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/spawn_run.h"

namespace {

// The absolute path of the program under test. main sets it before the first Run and before it
// changes directory, so a relative path on the command line still works.
std::string volka;

// Gives the exit code, or -1 when the program did not start or was ended by a signal. It waits for
// the end, so callers can time the whole process around it.
int Run(std::vector<std::string> args, bool quiet = true) {
  return SpawnRun(volka, std::move(args), quiet);
}

// Negative when a run failed.
double MedianMs(const std::vector<std::string>& args, int runs) {
  // Needs at least one run, since an empty list has no middle element.
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    // The first failure ends the series, so the time of a failed run never enters the median.
    if (const int code = Run(args); code != 0) {
      std::fprintf(stderr, "volka %s failed (exit %d) at run %d\n", args[0].c_str(), code, i + 1);
      return -1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // With an even number of runs this is the upper of the two middle values: for 200 runs, ms[100],
  // the 101st smallest.
  return ms[ms.size() / 2];
}

// The resident copy's pid, from the credentials of its socket.
pid_t ResidentPid(const std::string& runtimeDir) {
  // The type has to match that of the listening socket, or connect fails.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/volka/copy/socket", runtimeDir.c_str());
  ucred cred{};
  socklen_t length = sizeof cred;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    // Zero stands for no copy found. main tests for it before kill, because kill with pid 0
    // signals the caller's whole process group.
    cred.pid = 0;
  }
  close(fd);
  return cred.pid;
}

// User and system time the process has used since it started, so a caller takes the difference of
// two readings.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name, field 2, stands in parentheses and may itself hold spaces or a parenthesis.
  // Splitting therefore starts after the last one, and the first word read is field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  // Both fields count clock ticks: at 100 ticks a second, 30 and 12 make 0.42 s.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Gives -1 when there is no VmRSS line, as when the process is gone.
long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s VOLKA [SECONDS]\n", argv[0]);
    return 2;
  }
  // Its runs stand in the scratch directory.
  char* path = realpath(argv[1], nullptr);
  if (path == nullptr) {
    std::fprintf(stderr, "%s: no such file\n", argv[1]);
    return 2;
  }
  volka = path;
  std::free(path);
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  char dirTemplate[] = "/tmp/volka-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  // Set before the first Run, as the children inherit the environment. ResidentPid looks for the
  // socket under the same directory.
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("VOLKA_MACHINE", "pc", 1);
  if (chdir(dir.c_str()) != 0) return 2;
  const std::string cleanup = "rm -rf " + dir;

  if (const int code = Run({"SAMPLE", "1", "0", "1023"}); code != 0) {
    std::fprintf(stderr, "SAMPLE failed (exit %d)\n", code);
    std::system(cleanup.c_str());
    return 2;
  }
  const pid_t pid = ResidentPid(dir);
  std::printf("resident copy: pid %d, sampling 1023 ports every tick\n", pid);

  const double status = MedianMs({"STATUS"}, 200);
  // A failed STATUS series skips this one and passes its -1 on, so one test below covers both.
  const double report = status < 0 ? -1 : MedianMs({"REPORT"}, 50);
  if (report < 0) {
    if (pid > 0) kill(pid, SIGTERM);  // not left behind
    std::system(cleanup.c_str());
    return 2;
  }
  std::printf("STATUS round trip   %7.2f ms (median of 200)\n", status);
  std::printf("REPORT round trip   %7.2f ms (median of 50, 1023 lines)\n", report);

  // Read after the round trips, so that the CPU time they cost the copy is left out.
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = CpuSeconds(pid) - before;
  // For example, 0.05 s used over 20 s prints as 0.150 s per minute and 0.25 % of one core.
  std::printf("CPU at 1 tick       %7.3f s per minute (%.2f %% of one core, over %d s)\n",
              used * 60.0 / seconds, used * 100.0 / seconds, seconds);
  std::printf("resident memory     %7ld KiB (VmRSS)\n", RssKiB(pid));

  Run({"UNLOAD"});
  // Leaves the copy time to end before its directory is removed.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
