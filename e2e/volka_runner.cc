#include "e2e/volka_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

void ExecWithStdio(char* const* argv, char* const* envp, int in, int out, int err) {
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  execve(argv[0], argv, envp);
  _exit(127);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string ErrorLine(const std::string& text) { return "Z&O Volkaport: " + text + "!\n"; }

VolkaTest::VolkaTest() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/volka-e2e-XXXXXX";
  root_ = mkdtemp(pattern.data());
  for (const char* sub : {"/cwd", "/tmp", "/run"}) mkdir((root_ + sub).c_str(), 0700);
  // Like /tmp: a copy of root's, which gives up root, keeps a swap file's
  // name only in a directory where it may remove it again.
  chmod((root_ + "/tmp").c_str(), 01777);
  UseProfile("");
}

VolkaTest::~VolkaTest() {
  std::error_code ignored;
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
  const std::vector<std::string> env = {
      "VOLKA_MACHINE=" + profile_,
      "TMPDIR=" + root_ + "/tmp",
      "XDG_RUNTIME_DIR=" + root_ + "/run",
  };
  const std::vector<char*> argv = ExecList(args), envp = ExecList(env);

  int pipeEnds[2] = {-1, -1};
  if (stdOut == StdOut::ClosedPipe) {
    if (pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe";
    close(pipeEnds[0]);  // nobody will ever read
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
    const int out = stdOut == StdOut::ClosedPipe
                        ? pipeEnds[1]
                        : open(outTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ExecWithStdio(argv.data(), envp.data(), in, out, err);
  }
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);

  RunResult result;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (stdOut == StdOut::Captured) result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace volka::e2e
