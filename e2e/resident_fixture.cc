/*
 * Runs the program under test as a child process with a profile, temporary directory and runtime
 * directory of the test's own, and reads its output back from files. Start forks and execs, and
 * the Process it returns goes to Finish or FinishWithin, which reaps it. Copies that outlive their
 * run are found through the runtime directory in their environment, which is how the destructor
 * ends them. For root, the constructor also enters a separate mount namespace, and the destructor
 * goes back to the first one.
 */
#include "e2e/resident_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace volka::e2e {

using namespace std::chrono_literals;

std::string Machine(bool ems) {
  std::string text = "floating ff\nport 30f 12\ncycle 310 00";
  for (int i = 0; i < 63; ++i) text += " ff";
  text += "\n";
  if (!ems) text += "ems 0\n";
  return text;
}

std::string ReportLine(int port, const char* text) {
  // The longest verdict in the header, Untested, has 52 characters; with the 14 of "I/O port
  // $030E" and the terminator that is 67 bytes. Longer text would be cut, not overrun the buffer.
  char line[80];
  std::snprintf(line, sizeof line, "I/O port $%04X%s", port, text);
  return line;
}

std::string Report(const std::vector<std::string>& lines, const char* lineEnd) {
  std::string text;
  for (const auto& line : lines) text += line + lineEnd;
  return text;
}

std::string RuntimeDirectoryRefused(const std::string& path, const std::string& problem) {
  return "volka: " + path + " " + problem +
         "; the resident copy needs it removed, or XDG_RUNTIME_DIR set to a directory only you "
         "may enter\n";
}

std::string Settings(const std::string& swapLine) {
  // The range is fixed text that fits Sample's arguments only: four ports from $30E end at $30E +
  // 4 - 1 = $311.
  return "Z&O Volkaport v1.2\xC3\x9F - finds free ISA I/O ports\n\n"
         "TSR Swap area      : " +
         swapLine +
         "\n"
         "Sampled I/O range  : [$030E..$0311]\n"
         "Sampling fr\xC3\xA9quency : every 1 tick (one tick is 1/18.2s)\n";
}

ResidentTest::ResidentTest() {
  WriteFile(ProfilePath(), Machine(true));
  // Mount namespaces belong to threads, hence thread-self. It must be opened before the first
  // unshare, or there would be no way back.
  startNamespace_ = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
  // Root's copy is the machine's, in /run/volka: tests that run at once
  // must not meet each other's there, nor the machine's own.
  if (geteuid() == 0 && (!OwnMountNamespace() ||
                         mount("tmpfs", "/run", "tmpfs", 0, "mode=755") != 0)) {
    ADD_FAILURE() << "root's copies need a /run of the test's own: " << std::strerror(errno);
  }
}

ResidentTest::~ResidentTest() {
  // The order matters: copies may still use the mounted file system, and its path has to be
  // unmounted in the namespace where it was mounted, before setns leaves it.
  EndCopies();
  if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  if (entered_ && setns(startNamespace_, CLONE_NEWNS) != 0) {
    ADD_FAILURE() << "cannot go back to the mount namespace the test began in: "
                  << std::strerror(errno);
  }
  if (startNamespace_ >= 0) close(startNamespace_);
}

bool ResidentTest::OwnMountNamespace() const {
  if (startNamespace_ < 0 || unshare(CLONE_NEWNS) != 0) return false;
  // Set as soon as unshare succeeds, so the destructor goes back even if the mount below fails. A
  // second call nests another namespace, but startNamespace_ still names the first, so one setns
  // leaves both.
  entered_ = true;
  // Without this, mounts made here could propagate to the namespace the test came from wherever
  // the mount is shared.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void ResidentTest::EndCopies() const {
  const std::vector<pid_t> copies = CopiesOfThisTest();
  // All are signalled before any is waited for, so they shut down side by side.
  for (const pid_t pid : copies) kill(pid, SIGTERM);
  for (const pid_t pid : copies) {
    if (!WaitUntil([&] { return Gone(pid); }, 3s)) kill(pid, SIGKILL);
    waitpid(pid, nullptr, WNOHANG);  // a run of this test that was never finished
  }
}

Process ResidentTest::Start(const std::vector<std::string>& arguments, const Options& options) {
  Process process;
  const int serial = runs_++;
  process.out = Root("out." + std::to_string(serial));
  process.err = Root("err." + std::to_string(serial));
  std::vector<std::string> args = {binary};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = {"VOLKA_MACHINE=" + ProfilePath(), "TMPDIR=" + Root("tmp"),
                                  "XDG_RUNTIME_DIR=" + Root("run")};
  // These come behind the test's own three, so a lookup that takes the first match, as glibc's
  // getenv does, lets them add names but not replace those.
  env.insert(env.end(), options.env.begin(), options.env.end());
  // Built before the fork, as another thread may hold the heap's lock at that moment and the child
  // could then never allocate.
  const std::vector<char*> argv = ExecList(args), envp = ExecList(env);
  const std::string cwd = options.cwd.empty() ? Cwd() : options.cwd;

  process.pid = fork();
  if (process.pid == 0) {
    setsid();  // no controlling terminal: the console is standard error
    // _exit keeps the child from running the test process's exit handlers or flushing its copied
    // buffers.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (options.removeCwd && rmdir(cwd.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(process.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(process.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (options.closedStreams != 0) {
      if (in < 0 || out < 0 || err < 0) _exit(126);
      const int streams[] = {in, out, err};
      // A mask of 5 (binary 101) closes 0 and 2 and leaves standard output on its file. dup2 does
      // not copy the close-on-exec flag, so the kept streams survive execve while the descriptors
      // they came from close.
      for (int fd = 0; fd < 3; ++fd) {
        if ((options.closedStreams & (1 << fd)) != 0) {
          close(fd);
        } else {
          dup2(streams[fd], fd);
        }
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ExecWithStdio(argv.data(), envp.data(), in, out, err);
  }
  EXPECT_GT(process.pid, 0);
  return process;
}

RunResult ResidentTest::Finish(const Process& process) {
  RunResult result;
  int status = 0;
  if (waitpid(process.pid, &status, 0) != process.pid) {
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  // A run ended by a signal keeps the default exit code of RunResult.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(process.out);
  result.err = ReadFile(process.err);
  return result;
}

Timed ResidentTest::FinishWithin(const Process& process, std::chrono::milliseconds limit) {
  Timed timed;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  // WaitUntil stops at the first success, so the child is not waited for again once reaped.
  timed.ended =
      WaitUntil([&] { return waitpid(process.pid, &status, WNOHANG) == process.pid; }, limit);
  // Taken before any kill, so it covers the wait alone, to within the polling step of WaitUntil.
  timed.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (!timed.ended) {
    kill(process.pid, SIGKILL);
    waitpid(process.pid, &status, 0);
  } else if (WIFEXITED(status)) {
    timed.result.exitCode = WEXITSTATUS(status);
  }
  timed.result.out = ReadFile(process.out);
  timed.result.err = ReadFile(process.err);
  return timed;
}

RunResult ResidentTest::RunVolka(const std::vector<std::string>& arguments,
                                 const Options& options) {
  return Finish(Start(arguments, options));
}

bool ResidentTest::PrivateTmpAndRun() const {
  if (!OwnMountNamespace() || mount("tmpfs", "/run", "tmpfs", 0, "mode=755") != 0) {
    return false;
  }
  // What the test needs from the old /tmp (its own directory, and the
  // directory of the binaries under test when the tree was built there) is seen through a
  // mount of the old /tmp that the new one does not hide, then put back in
  // place.
  std::vector<std::string> kept;
  for (const std::string& place :
       {Root(""), std::filesystem::path(VOLKA_BINARY).parent_path().string()}) {
    if (place.rfind("/tmp/", 0) != 0) continue;
    // With /tmp/a kept, /tmp/a/bin is skipped because the mount of /tmp/a shows it too; the added
    // slash keeps /tmp/ab from matching.
    const bool within = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
      return place.rfind(k + "/", 0) == 0 || place == k;
    });
    if (!within) kept.push_back(place);
  }
  const std::string old = "/run/old-tmp";
  // Must come before the new /tmp is mounted, which hides the old one. The new /run is already
  // there to hold the mount point.
  if (!kept.empty() && (mkdir(old.c_str(), 0700) != 0 ||
                        mount("/tmp", old.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
    return false;
  }
  if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return false;
  for (const std::string& place : kept) {
    // A bind mount needs an existing target: for /tmp/a/b this makes /tmp (already there) and
    // /tmp/a, and b follows below.
    for (std::size_t at = 1; (at = place.find('/', at)) != std::string::npos; ++at) {
      mkdir(place.substr(0, at).c_str(), 0755);
    }
    mkdir(place.c_str(), 0700);
    // Dropping the four characters of "/tmp" turns /tmp/a/b into /run/old-tmp/a/b.
    const std::string from = old + place.substr(4);
    if (mount(from.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  }
  if (!kept.empty()) {
    // The mounts made from it stand on their own and stay.
    umount2(old.c_str(), MNT_DETACH);
    rmdir(old.c_str());
  }
  struct stat info {};
  return stat(ProfilePath().c_str(), &info) == 0;
}

std::optional<pid_t> ResidentTest::ListenerOf(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  std::optional<pid_t> pid;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // For a listening socket the kernel reports who called listen, so the pid is known without the
  // other side accepting or answering.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
    pid = credentials.pid;
  }
  close(fd);
  return pid;
}

std::vector<pid_t> ResidentTest::CopiesOfThisTest() const {
  const std::string mark = "XDG_RUNTIME_DIR=" + Root("run");
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string environment = ReadFile("/proc/" + std::string(entry->d_name) + "/environ");
    // Entries end in NUL and are compared whole, so a longer path that merely begins like the mark
    // does not match. In "A=1\0B=2\0" the entries start at 0 and 4, and the scan stops at 8.
    for (std::size_t at = 0; at < environment.size();) {
      const std::size_t next = environment.find('\0', at);
      const std::size_t length = (next == std::string::npos ? environment.size() : next) - at;
      if (environment.compare(at, length, mark) == 0) {
        if (!Gone(static_cast<pid_t>(pid))) found.push_back(static_cast<pid_t>(pid));
        break;
      }
      at += length + 1;
    }
  }
  closedir(proc);
  return found;
}

bool ResidentTest::Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may contain ")" itself, so the last one is sought;
  // the state letter follows it. A zombie counts as gone: it has ended and only waits to be
  // reaped.
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && stat.compare(end, 4, ") Z ") == 0;
}

long ResidentTest::ResidentKilobytes(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  // The newline ties the match to the start of a line, and the 7 below is the length of this
  // pattern. strtol skips the blanks and stops before the unit, kB.
  const std::size_t at = status.find("\nVmRSS:");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + 7, nullptr, 10);
}

int ResidentTest::OpenDescriptors(pid_t pid) {
  DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (fds == nullptr) return -1;
  // Descriptors are listed by number, so the dot test drops "." and "..". For the calling process
  // the count includes the one opendir holds.
  int count = 0;
  while (const dirent* entry = readdir(fds)) count += entry->d_name[0] != '.';
  closedir(fds);
  return count;
}

bool ResidentTest::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once even with a limit of zero,
  // and a success after the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace volka::e2e
