// VOLKA_MACHINE naming something that is no profile file, or a file too long
// to be one: the run ends at once with its error line, before any survey.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "e2e/volka_runner.h"

namespace volka::e2e {
namespace {

class MachineFileTest : public VolkaTest {
 protected:
  // A run with VOLKA_MACHINE set to `machine`, given a few seconds: a run
  // that waits on its machine or reads it without end is killed, and shows
  // as exit code -1, so the test fails instead of hanging.
  // `program` runs in place of volka; with `caller`, for that real user
  // and group id, its effective ids root's (as a set-user-ID root program
  // runs, or root with the caller's environment kept).
  RunResult RunWithMachine(const std::string& machine, const std::vector<std::string>& arguments,
                           const std::string& program = {}, std::optional<uid_t> caller = {}) {
    const std::string outPath = Root("stdout");
    const std::string errPath = Root("stderr");
    std::vector<std::string> args = {program.empty() ? binary : program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> env = {
        "VOLKA_MACHINE=" + machine,
        "TMPDIR=" + Root("tmp"),
        "XDG_RUNTIME_DIR=" + Root("run"),
    };
    const std::vector<char*> argv = ExecList(args), envp = ExecList(env);
    const std::string cwd = Cwd();

    const pid_t child = fork();
    if (child == 0) {
      setsid();
      if (chdir(cwd.c_str()) != 0) _exit(126);
      if (caller && (setresgid(*caller, 0, 0) != 0 || setresuid(*caller, 0, 0) != 0)) _exit(125);
      ExecWithStdio(argv.data(), envp.data(), open("/dev/null", O_RDONLY),
                    open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                    open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    }
    RunResult result;
    if (child < 0) {
      ADD_FAILURE() << "could not run " << binary;
      return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    } else if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
  }
};

// A profile only root may read, read by volka and volka-capture with
// root's rights for a caller who is not root (VOLKA_MACHINE=/etc/shadow
// kept in the environment): the line and the reason, none of its text.
TEST_F(MachineFileTest, ARootOnlyProfileIsNotQuotedToACallerWhoCannotReadIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run for another user";
  constexpr uid_t Nobody = 65534;
  const std::string secret = Root("shadow");
  WriteFile(secret, "root:$y$j9T$hash-of-roots-password:19000:0:99999:7:::\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string said =
      "VOLKA_MACHINE=" + secret +
      ": line 1: a word is not a keyword (port, cycle, floating, alias, dos, ems, drive, captured, "
      "bios, rom, ram)\n";
  const std::string quoted = "'root:$y$j9T$hash-of-roots-password:19000...'";
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string err;  // for the caller who cannot read the file
    int exitCode;
  } cases[] = {
      {binary, {"FREE"}, "volka: " + said + ErrorLine("Error #13 at address $00000001"),
       13 + 156},
      {VOLKA_CAPTURE_BINARY, {}, "volka-capture: " + said, 1},
  };
  for (const auto& c : cases) {
    const RunResult hidden = RunWithMachine(secret, c.arguments, c.program, Nobody);
    EXPECT_EQ(hidden.err, c.err) << c.program;
    EXPECT_EQ(hidden.exitCode, c.exitCode) << c.program;
    EXPECT_EQ(hidden.out, "") << c.program;
    // Root itself could read it anyway.
    const RunResult root = RunWithMachine(secret, c.arguments, c.program, uid_t{0});
    EXPECT_NE(root.err.find(quoted), std::string::npos) << c.program << "\n" << root.err;
    EXPECT_EQ(root.exitCode, c.exitCode) << c.program;
  }
}

TEST_F(MachineFileTest, AFifoADeviceOrADirectoryIsRefusedAtOnce) {
  // Nobody ever writes to the FIFO: opening it to read would wait for ever.
  const std::string fifo = Root("machine.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string machine;
    std::string said;
  } cases[] = {
      {fifo, "a FIFO, not a regular file"},
      {"/dev/zero", "a device, not a regular file"},
      {Root("cwd"), "a directory, not a regular file"},
  };
  for (const auto& [machine, said] : cases) {
    const RunResult run = RunWithMachine(machine, {"FREE"});
    EXPECT_EQ(run.err, "volka: VOLKA_MACHINE=" + machine + ": " + said + "\n" +
                           ErrorLine("Error #5 at address $00000000"))
        << machine;
    EXPECT_EQ(run.exitCode, 5 + 156) << machine;
    EXPECT_EQ(run.out, "") << machine;
  }
}

TEST_F(MachineFileTest, AFileLongerThanTheCapIsABadProfile) {
  // 16384 lines of 64 bytes make the cap of 1 MiB; the next byte is in line
  // 16385, 4001h.
  std::string text;
  while (text.size() < (2u << 20)) text += "#" + std::string(62, '-') + "\n";
  UseProfile(text);
  const RunResult run = Run({"FREE"});
  EXPECT_EQ(run.err, "volka: VOLKA_MACHINE=" + Root("machine.profile") +
                         ": line 16385: the profile passes 1 MiB\n" +
                         ErrorLine("Error #13 at address $00004001"));
  EXPECT_EQ(run.exitCode, 13 + 156);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace volka::e2e
