/*
 * Forks children and turns how they end into values a test can compare. The fixture's constructor
 * lays out a scratch tree and a default profile; Run then hands those paths to the binary through
 * its environment and collects output from files under the same root or from a pipe. UseProfile
 * overwrites one file, so it has to come before the Run it is meant for. The user-changing helpers
 * stand apart from the fixture: one forks, ExitOf reaps, and AsNobody does both in turn.
 */
#include "e2e/volka_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace volka::e2e {

std::vector<char*> ExecList(const std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (const auto& s : strings) list.push_back(const_cast<char*>(s.c_str()));
  list.push_back(nullptr);
  return list;
}

// Exit code 126 means the setup failed, 127 that execve itself did. dup2 leaves descriptors 0 to 2
// without the close-on-exec flag, so a pipe end opened with O_CLOEXEC still reaches the binary as
// its output.
void ExecWithStdio(char* const* argv, char* const* envp, int in, int out, int err) {
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  execve(argv[0], argv, envp);
  _exit(127);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> Entries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ErrorLine(const std::string& text) { return "Z&O Volkaport: " + text + "!\n"; }

// Number 39 and location 0x40 give "Error #39 at address $00000040" inside the error line.
std::string FaultLine(int number, int location) {
  char text[64];
  std::snprintf(text, sizeof text, "Error #%d at address $%08X", number, location);
  return ErrorLine(text);
}

pid_t StartAsNobody(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    // Groups go first and the user last: once root is given up, the process may no longer change
    // its groups.
    if (setgroups(0, nullptr) != 0 || setresgid(NobodyUid, NobodyUid, NobodyUid) != 0 ||
        setresuid(NobodyUid, NobodyUid, NobodyUid) != 0) {
      _exit(77);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // after the change of user, which clears it
    _exit(work());
  }
  return child;
}

int ExitOf(pid_t child) {
  int status = 0;
  // The test for a negative pid keeps a failed fork from reaching waitpid, where -1 would mean any
  // child.
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int AsNobody(const std::function<int()>& work) { return ExitOf(StartAsNobody(work)); }

VolkaTest::VolkaTest() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/volka-e2e-XXXXXX";
  // mkdtemp writes the unique name over the X's, so it needs the string's own mutable buffer.
  root_ = mkdtemp(pattern.data());
  for (const char* sub : {"/cwd", "/tmp", "/run"}) mkdir((root_ + sub).c_str(), 0700);
  // Like /tmp: a copy of root's, which gives up root, keeps a swap file's
  // name only in a directory where it may remove it again.
  chmod((root_ + "/tmp").c_str(), 01777);
  UseProfile("floating FF\n");  // a PC whose every port is free
}

VolkaTest::~VolkaTest() {
  std::error_code ignored;
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(root_, ignored);
}

void VolkaTest::UseProfile(const std::string& text) {
  profile_ = root_ + "/machine.profile";
  WriteFile(profile_, text);
}

RunResult VolkaTest::Run(const std::vector<std::string>& arguments, StdOut stdOut) {
  const std::string outPath = root_ + "/stdout";
  const std::string errPath = root_ + "/stderr";
  std::vector<std::string> args = {binary};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // This is the whole environment; nothing of the test's own is inherited.
  const std::vector<std::string> env = {
      "VOLKA_MACHINE=" + (volkaMachine.empty() ? profile_ : volkaMachine),
      "TMPDIR=" + root_ + "/tmp",
      "XDG_RUNTIME_DIR=" + root_ + "/run",
  };
  const std::vector<char*> argv = ExecList(args), envp = ExecList(env);

  int pipeEnds[2] = {-1, -1};
  if (stdOut == StdOut::ClosedPipe || stdOut == StdOut::Piped) {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  }
  if (stdOut == StdOut::ClosedPipe) {
    close(pipeEnds[0]);  // nobody will ever read
    pipeEnds[0] = -1;
  }
  const std::string cwd = Cwd();
  const std::string outTarget = stdOut == StdOut::Full     ? "/dev/full"
                                : stdOut == StdOut::ToFile ? stdoutFile
                                                           : outPath;

  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: the console is standard error
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = stdOut == StdOut::ClosedPipe || stdOut == StdOut::Piped
                        ? pipeEnds[1]
                        : open(outTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ExecWithStdio(argv.data(), envp.data(), in, out, err);
  }
  // While the parent held a write end too, the read loop below would never see the end of the
  // pipe.
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);

  RunResult result;
  if (pipeEnds[0] >= 0) {
    char buffer[4096];
    ssize_t got;
    // The pipe is drained before waitpid, since a child blocked on a full pipe would never exit.
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  // A child killed by a signal leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (stdOut == StdOut::Captured) result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace volka::e2e
