// Runs the volka binary the way a user would, in a fresh directory of its
// own, with a machine profile, and without a controlling terminal, so that
// its screen console is standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace volka::e2e {

struct RunResult {
  std::string out;    // standard output, as written
  std::string err;    // standard error: the screen console
  int exitCode = -1;  // -1 when the process did not exit by itself
};

// Where the run's standard output goes.
enum class StdOut {
  Captured,    // into RunResult::out
  ToFile,      // into the file named by `stdoutFile`
  Full,        // /dev/full: every write fails with ENOSPC
  ClosedPipe,  // a pipe nobody reads: every write fails with EPIPE
  Piped,       // a pipe the test reads to its end, into RunResult::out
};

class VolkaTest : public ::testing::Test {
 protected:
  VolkaTest();
  ~VolkaTest() override;

  // Writes a machine profile and makes it the one VOLKA_MACHINE names.
  void UseProfile(const std::string& text);

  RunResult Run(const std::vector<std::string>& arguments, StdOut stdOut = StdOut::Captured);

  // The run's current directory, empty at the start of a test.
  std::string Cwd(const std::string& name = {}) const { return root_ + "/cwd/" + name; }
  std::string Root(const std::string& name) const { return root_ + "/" + name; }

  std::string binary = VOLKA_BINARY;
  std::string stdoutFile;  // for StdOut::ToFile
  std::string volkaMachine;  // VOLKA_MACHINE when not empty, else the profile

 private:
  std::string root_;
  std::string profile_;
};

// The null-ended list of pointers into `strings` that execve takes (it
// changes none of them); the strings must outlive the list.
std::vector<char*> ExecList(const std::vector<std::string>& strings);

// In a forked child: standard input, output and error from these
// descriptors (a negative one means the child could not open it), then the
// binary. Never returns.
[[noreturn]] void ExecWithStdio(char* const* argv, char* const* envp, int in, int out, int err);

std::string ReadFile(const std::string& path);
// The names in a directory, "." and ".." left out, in order.
std::vector<std::string> Entries(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

// The console line of an error: what the screen shows of "Title: text!",
// with the line end the platform adds when the program ends.
std::string ErrorLine(const std::string& text);
// The same for a platform fault: "Error #n at address $xxxxxxxx".
std::string FaultLine(int number, int location);

// Another user, for attacks of one user on another's runs.
inline constexpr uid_t NobodyUid = 65534;

// A child that is user nobody, with no groups, running `work` (which
// makes system calls only); it exits with what `work` returns, or 77 when
// it could not become nobody. It dies with the test.
pid_t StartAsNobody(const std::function<int()>& work);
// The exit status of a child; -1 when it did not exit by itself.
int ExitOf(pid_t child);
int AsNobody(const std::function<int()>& work);

}  // namespace volka::e2e
