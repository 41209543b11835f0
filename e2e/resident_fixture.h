// A fixture for tests of real sampling sessions: SAMPLE leaves a resident
// copy behind, and later runs talk to it over the socket in the test's own
// runtime directory. Whatever a test leaves running is ended when it ends,
// failed or not: every process that carries the test's runtime directory
// in its environment.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/volka_runner.h"

namespace volka::e2e {

// Empty ports read FFh; 30Fh is always in use; 310h reads 00h once, at the
// first read of the resident copy, then FFh for the next 63 reads.
std::string Machine(bool ems);

inline const std::vector<std::string> Sample = {"M2", "SAMPLE", "1", "$30E", "4"};

std::string ReportLine(int port, const char* text);
inline constexpr const char* FreeVerdict = " is probably free";
inline constexpr const char* UsedVerdict = " is probably NOT free";
inline constexpr const char* Untested = " has not been tested YET: how did you get here ? ;-)";

// The report as the file holds it (CR LF) and as the console shows it.
std::string Report(const std::vector<std::string>& lines, const char* lineEnd);

// The host's line, ahead of the fault line, when the runtime directory at
// `path` is refused for `problem` ("is open to other users (mode 0755)").
std::string RuntimeDirectoryRefused(const std::string& path, const std::string& problem);

// The settings of Sample as the console shows them, with `swapLine`.
std::string Settings(const std::string& swapLine);
inline const std::string EmsSettings = Settings("EMS memory");
inline const std::string Warning =
    "                    (very BAD idea... unless you use a RAM disk)";

struct Options {
  std::string cwd;               // default: the test's own directory
  std::vector<std::string> env;  // NAME=value, besides the test's own
  bool removeCwd = false;        // run in a directory that no longer exists
  int closedStreams = 0;         // bit n set: descriptor n (0..2) closed at the start
};

struct Process {
  pid_t pid = -1;
  std::string out, err;
};

// A run waited for at most a limit.
struct Timed {
  RunResult result;
  bool ended = false;  // else killed at the limit
  std::chrono::milliseconds took{0};
};

class ResidentTest : public VolkaTest {
 protected:
  ResidentTest();
  ~ResidentTest() override;

  std::string ProfilePath() const { return Root("resident.profile"); }
  // Root's copy is in /run/volka whatever XDG_RUNTIME_DIR says: one per
  // machine. Each root test has a /run of its own for it (see below).
  std::string RuntimeDir() const {
    return geteuid() == 0 ? std::string("/run/volka") : Root("run") + "/volka";
  }
  std::string SocketPath() const { return RuntimeDir() + "/copy/socket"; }
  std::string SwapFile() const { return Root("tmp") + "/~VOLKA.TMP"; }

  // Safe to call while other threads of the test run: the child only
  // makes system calls between fork and exec.
  Process Start(const std::vector<std::string>& arguments, const Options& options = {});
  RunResult Finish(const Process& process);
  // Waits at most `limit` for the run to end; one that has not is killed.
  Timed FinishWithin(const Process& process, std::chrono::milliseconds limit);
  RunResult RunVolka(const std::vector<std::string>& arguments, const Options& options = {});

  // The pid of the process listening on the socket, from its credentials.
  // Leaves a connection pending in the copy for a second.
  std::optional<pid_t> ResidentPid() const { return ListenerOf(SocketPath()); }
  // The same for the socket at `path`.
  static std::optional<pid_t> ListenerOf(const std::string& path);

  // Every live process started with this test's runtime directory: once
  // SAMPLE has ended, the resident copy alone. No connection is made.
  std::vector<pid_t> CopiesOfThisTest() const;

  // This thread, and the runs it starts from now on, with a /tmp and a
  // /run of their own, in a mount namespace the test leaves at its end, so that what they make there (and what another
  // user squats there) meets nothing else on this machine. The test's own
  // directory is kept in place. False when the machine does not allow it.
  bool PrivateTmpAndRun() const;

  static bool Gone(pid_t pid);
  // VmRSS of a process in B, and how many descriptors it holds; -1 when
  // the process cannot be read.
  static long ResidentKilobytes(pid_t pid);
  static int OpenDescriptors(pid_t pid);
  static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

  const std::vector<std::string> SampledLines = {
      ReportLine(0x30E, FreeVerdict), ReportLine(0x30F, UsedVerdict), ReportLine(0x310, UsedVerdict),
      ReportLine(0x311, FreeVerdict)};

  std::string mounted;  // a file system the test mounted, taken down at the end

 private:
  void EndCopies() const;

  // A mount namespace of the test's own, entered from the one the test
  // began in (kept open, to go back to at the end) so that no test runs in
  // what an earlier one made. False when the machine does not allow it.
  bool OwnMountNamespace() const;

  std::atomic<int> runs_ = 0;  // names the output files of each run
  int startNamespace_ = -1;    // the mount namespace the test began in
  mutable bool entered_ = false;
};

}  // namespace volka::e2e
