// Root's resident copy under attack, and the places it is made from: the
// copy is not root once it serves and cannot become root again, yet it
// still removes its socket and swap file at its end; root's runtime
// directory is one no other user can make, and a user's that another user
// made is named on the console; the swap directory is not another user's
// and is reached through no link of another user's; any umask will do; a
// flood of idle connections is said to keep the copy busy. Cases that need
// root, a second user or a mount namespace are skipped where the machine
// does not allow them.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/raw_request.h"
#include "e2e/resident_fixture.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uid_t CopyUid = 65533;    // root's copy, once it serves
constexpr uid_t SquatterUid = 12345;  // another user, with no account

std::optional<struct stat> Lstat(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The value of a line of /proc/<pid>/status ("Uid", "Groups"...).
std::string StatusField(pid_t pid, const std::string& field) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\n" + field + ":\t");
  if (at == std::string::npos) return "(none)";
  const std::size_t begin = at + field.size() + 3;
  std::string value = status.substr(begin, status.find('\n', begin) - begin);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// How a run is started: as whom, with what umask, what in its environment
// ahead of the test's own (so that it wins), and where.
struct As {
  std::optional<uid_t> user;  // default: this process's (root)
  std::optional<mode_t> mask;
  std::vector<std::string> env;
  std::string cwd;
};

class RootCopyAttackTest : public ResidentTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "these are attacks on root's copy";
  }

  RunResult RunAs(const std::vector<std::string>& arguments, const As& as = {}) {
    const int serial = serial_++;
    const std::string out = Root("rootcopy-out." + std::to_string(serial));
    const std::string err = Root("rootcopy-err." + std::to_string(serial));
    std::vector<std::string> args = {binary};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = as.env;
    // The test's own runtime directory stays in the environment, behind
    // what `as` puts first, so that the fixture ends whatever is left.
    for (const auto& own : {"VOLKA_MACHINE=" + ProfilePath(), "TMPDIR=" + Root("tmp"),
                            "XDG_RUNTIME_DIR=" + Root("run")}) {
      env.push_back(own);
    }
    const std::vector<char*> argv = ExecList(args), envp = ExecList(env);
    const std::string cwd = as.cwd.empty() ? Cwd() : as.cwd;
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      const int in = open("/dev/null", O_RDONLY);
      const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (as.user && (setgroups(0, nullptr) != 0 || setresgid(*as.user, *as.user, *as.user) != 0 ||
                      setresuid(*as.user, *as.user, *as.user) != 0)) {
        _exit(125);
      }
      if (chdir(cwd.c_str()) != 0) _exit(126);
      if (as.mask) umask(*as.mask);
      ExecWithStdio(argv.data(), envp.data(), in, outFd, errFd);
    }
    RunResult result;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
      ADD_FAILURE() << "could not run " << binary;
      return result;
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // Nobody may pass through the test's directory to what it is given.
  void OpenTheWayForNobody() { chmod(Root("").c_str(), 0711); }

  // A directory of `user`'s, closed to others, in the test's directory.
  std::string DirectoryOf(uid_t user, const std::string& name) {
    const std::string dir = Root(name);
    mkdir(dir.c_str(), 0700);
    EXPECT_EQ(chown(dir.c_str(), user, user), 0) << dir;
    return dir;
  }

  // A machine without EMS: the copy's image goes to the swap file.
  void UseSwapFile() { WriteFile(ProfilePath(), Machine(false)); }

  const std::string Absent = ErrorLine("Nonsense, for program is not in memory");
  const std::string SwapSettings = Settings("C:\\~VOLKA.TMP file\n" + Warning);

 private:
  int serial_ = 0;
};

TEST_F(RootCopyAttackTest, CopyIsNotRootOnceItServesAndCannotBecomeItAgain) {
  UseSwapFile();
  const RunResult sample = RunVolka(Sample);
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  const std::string copy = std::to_string(CopyUid);
  const std::string all = copy + "\t" + copy + "\t" + copy + "\t" + copy;
  // Real, effective, saved and file system ids: none is 0, so none leads
  // back to root; no group is left either.
  EXPECT_EQ(StatusField(*pid, "Uid"), all);
  EXPECT_EQ(StatusField(*pid, "Gid"), all);
  EXPECT_EQ(StatusField(*pid, "Groups"), "");
  for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    EXPECT_EQ(StatusField(*pid, field), "0000000000000000") << field;
  }
  EXPECT_EQ(StatusField(*pid, "NoNewPrivs"), "1");

  // What it owns: the directory of its socket and its swap file, nothing
  // of root's; the runtime directory around them stays root's alone.
  const struct {
    std::string path;
    uid_t owner;
    mode_t mode;
  } owned[] = {{RuntimeDir(), 0, 0700}, {RuntimeDir() + "/copy", CopyUid, 0700},
               {SwapFile(), CopyUid, 0600}};
  for (const auto& o : owned) {
    const auto info = Lstat(o.path);
    ASSERT_TRUE(info) << o.path;
    EXPECT_EQ(info->st_uid, o.owner) << o.path;
    EXPECT_EQ(info->st_mode & 07777, o.mode) << o.path;
  }
  // And it samples and answers as before.
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0);
  EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
}

// The copy cannot unlink in a directory only root may write once it has
// let go of root: its socket lives in copy/, which is its own, and its
// swap file keeps a name only where it may remove it. So every ending
// leaves what it left when the copy was root: nothing, or after SIGKILL a
// stale socket (and a stale swap file where it has a name) that the next
// SAMPLE replaces.
TEST_F(RootCopyAttackTest, EveryEndingRemovesWhatTheCopyMade) {
  UseSwapFile();
  const auto Unload = [&](pid_t) { EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0); };
  const auto Kill = [](int signal) { return [signal](pid_t pid) { kill(pid, signal); }; };
  const struct {
    const char* what;
    mode_t swapDirectory;
    std::function<void(pid_t)> end;
    bool killed;
  } cases[] = {
      {"UNLOAD, swap file in a sticky directory open to all", 01777, Unload, false},
      {"SIGTERM, swap file in a sticky directory open to all", 01777, Kill(SIGTERM), false},
      {"SIGKILL, swap file in a sticky directory open to all", 01777, Kill(SIGKILL), true},
      {"UNLOAD, swap file in a directory of root's alone", 0755, Unload, false},
      {"SIGTERM, swap file in a directory of root's alone", 0755, Kill(SIGTERM), false},
      {"SIGKILL, swap file in a directory of root's alone", 0755, Kill(SIGKILL), true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(Root("tmp").c_str(), c.swapDirectory), 0);
    const bool named = c.swapDirectory == 01777;  // where the copy's user may remove it
    const RunResult sample = RunVolka(Sample);
    ASSERT_EQ(sample.exitCode, 0) << c.what << "\n" << sample.err;
    EXPECT_EQ(sample.err, SwapSettings) << c.what;
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid) << c.what;
    EXPECT_EQ(FileExists(SwapFile()), named) << c.what;

    c.end(*pid);
    ASSERT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << c.what << ": the copy stays";
    EXPECT_EQ(FileExists(SocketPath()), c.killed) << c.what;
    EXPECT_EQ(FileExists(SwapFile()), c.killed && named) << c.what;
    if (!c.killed) continue;

    // The next copy takes their place, and ends with them gone.
    ASSERT_EQ(RunVolka(Sample).exitCode, 0) << c.what;
    const auto next = ResidentPid();
    ASSERT_TRUE(next) << c.what;
    if (named) {
      EXPECT_EQ(Lstat(SwapFile())->st_uid, CopyUid) << c.what;
    }
    EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0) << c.what;
    ASSERT_TRUE(WaitUntil([&] { return Gone(*next); }, 3s)) << c.what;
    EXPECT_FALSE(FileExists(SocketPath())) << c.what;
    EXPECT_FALSE(FileExists(SwapFile())) << c.what;
  }
}

// Root under sudo has no runtime directory of its own in its environment:
// its copy meets in /run/volka, which no other user can make, and not in
// a /tmp/volka-0 that any user can. Another user's /tmp/volka-<uid> stands
// in the way of that user's copy for good, and is named on the console.
TEST_F(RootCopyAttackTest, RuntimeDirectoryAnotherUserMadeIsNotUsedAndIsNamed) {
  if (!PrivateTmpAndRun()) GTEST_SKIP() << "no mount namespace of the test's own here";
  OpenTheWayForNobody();
  chmod(ProfilePath().c_str(), 0644);
  const std::string privateToRoot = DirectoryOf(0, "private");
  const struct {
    const char* what;
    std::function<bool()> squat;  // false: cannot be set up here
    std::string xdg;
  } roots[] = {
      {"a /tmp/volka-0 of another user's",
       [] {
         return mkdir("/tmp/volka-0", 0700) == 0 &&
                chown("/tmp/volka-0", NobodyUid, NobodyUid) == 0;
       },
       ""},
      {"XDG_RUNTIME_DIR through another user's link to a directory of root's",
       [&] { return symlink(privateToRoot.c_str(), "/tmp/link") == 0 &&
                    lchown("/tmp/link", NobodyUid, NobodyUid) == 0; },
       "/tmp/link"},
  };
  for (const auto& c : roots) {
    ASSERT_TRUE(c.squat()) << c.what;
    const As root{std::nullopt, std::nullopt, {"XDG_RUNTIME_DIR=" + c.xdg}, {}};
    const RunResult sample = RunAs(Sample, root);
    ASSERT_EQ(sample.exitCode, 0) << c.what << "\n" << sample.err;
    EXPECT_EQ(sample.err, EmsSettings) << c.what;
    const auto pid = ListenerOf("/run/volka/copy/socket");
    ASSERT_TRUE(pid) << c.what;
    EXPECT_EQ(RunAs({"STATUS"}, root).exitCode, 0) << c.what;
    EXPECT_EQ(RunAs({"UNLOAD"}, root).exitCode, 0) << c.what;
    EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << c.what;
    EXPECT_FALSE(FileExists("/tmp/volka-0/lock")) << c.what;
    EXPECT_FALSE(FileExists(privateToRoot + "/volka")) << c.what;
    const auto run = Lstat("/run/volka");
    ASSERT_TRUE(run) << c.what;
    EXPECT_EQ(run->st_uid, 0u) << c.what;
    EXPECT_EQ(run->st_mode & 07777, 0700u) << c.what;
  }

  // Nobody's own, made by another user before nobody's first run.
  const std::string theirs = "/tmp/volka-" + std::to_string(NobodyUid);
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(chown(theirs.c_str(), SquatterUid, SquatterUid), 0);
  const std::string refused =
      RuntimeDirectoryRefused(theirs, "belongs to uid " + std::to_string(SquatterUid) +
                                          ", not to uid " + std::to_string(NobodyUid)) +
      FaultLine(5, 0x2F);
  const As nobody{
      NobodyUid, std::nullopt, {"XDG_RUNTIME_DIR="}, DirectoryOf(NobodyUid, "cwd-nobody")};
  const std::vector<std::vector<std::string>> commands = {Sample, {"STATUS"}, {"UNLOAD"}};
  for (const auto& command : commands) {
    const RunResult run = RunAs(command, nobody);
    EXPECT_EQ(run.err, refused) << command.front();
    EXPECT_EQ(run.exitCode, 161) << command.front();
  }
  EXPECT_TRUE(CopiesOfThisTest().empty());
}

// TMP names a directory of the default drive, matched without regard to
// case. Another user's spelling of it, and a link of another user's in
// its place, lead nowhere: root's own is taken, or the install is refused
// at 3Ch with nothing made.
TEST_F(RootCopyAttackTest, SwapDirectoryAnotherUserSteersIsNotUsed) {
  UseSwapFile();
  const std::string tmp = Root("tmp");
  const std::string target = DirectoryOf(0, "etc");  // where root must make nothing
  const auto Theirs = [&](const std::string& name) {
    return mkdir((tmp + "/" + name).c_str(), 0755) == 0 &&
           chown((tmp + "/" + name).c_str(), NobodyUid, NobodyUid) == 0;
  };
  // Root's own, open to all as a directory for temporary files is.
  const auto Ours = [&](const std::string& name) {
    return mkdir((tmp + "/" + name).c_str(), 0700) == 0 &&
           chmod((tmp + "/" + name).c_str(), 01777) == 0;
  };
  const struct {
    const char* what;
    std::function<bool()> make;
    std::string tmpVariable;
    std::string usedDirectory;  // empty: refused
  } cases[] = {
      {"another user's name spelled as TMP is, root's spelled otherwise",
       [&] { return Theirs("VOLKASWAP") && Ours("volkaswap"); }, "TMP=C:\\volkaswap", "volkaswap"},
      {"another user's name alone", [&] { return Theirs("WORK"); }, "TMP=C:\\work", ""},
      {"another user's link to a directory of root's",
       [&] {
         return symlink(target.c_str(), (tmp + "/WORK").c_str()) == 0 &&
                lchown((tmp + "/WORK").c_str(), NobodyUid, NobodyUid) == 0;
       },
       "TMP=C:\\work", ""},
      {"another user's link on the way",
       [&] {
         return Ours("mine") && symlink(tmp.c_str(), (tmp + "/mine/up").c_str()) == 0 &&
                lchown((tmp + "/mine/up").c_str(), NobodyUid, NobodyUid) == 0 && Ours("deep");
       },
       "TMP=C:\\mine\\up\\deep", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.make()) << c.what;
    const As withTmp{std::nullopt, std::nullopt, {c.tmpVariable}, {}};
    const RunResult sample = RunAs(Sample, withTmp);
    if (c.usedDirectory.empty()) {
      EXPECT_EQ(sample.exitCode, 161) << c.what << "\n" << sample.err;
      EXPECT_TRUE(sample.err.ends_with(FaultLine(5, 0x3C))) << c.what << "\n" << sample.err;
      EXPECT_TRUE(CopiesOfThisTest().empty()) << c.what;
    } else {
      ASSERT_EQ(sample.exitCode, 0) << c.what << "\n" << sample.err;
      const std::string swap = tmp + "/" + c.usedDirectory + "/~VOLKA.TMP";
      EXPECT_TRUE(FileExists(swap)) << c.what;
      EXPECT_EQ(RunAs({"UNLOAD"}, withTmp).exitCode, 0) << c.what;
      EXPECT_TRUE(WaitUntil([&] { return CopiesOfThisTest().empty(); }, 3s)) << c.what;
      EXPECT_FALSE(FileExists(swap)) << c.what;
    }
    EXPECT_FALSE(FileExists(target + "/~VOLKA.TMP")) << c.what;
    EXPECT_FALSE(FileExists(tmp + "/VOLKASWAP/~VOLKA.TMP")) << c.what;
    for (const char* name : {"VOLKASWAP", "volkaswap", "WORK", "mine", "deep"}) {
      std::error_code ignored;
      std::filesystem::remove_all(tmp + "/" + name, ignored);
    }
  }
}

// A mask that takes even the owner's bits leaves neither root's nor a
// user's runtime directory, lock, socket or swap file unusable.
TEST_F(RootCopyAttackTest, AnyUmaskLeavesTheResidentServiceUsable) {
  UseSwapFile();
  OpenTheWayForNobody();
  chmod(ProfilePath().c_str(), 0644);
  const std::string nobodyRun = DirectoryOf(NobodyUid, "run-nobody");
  const struct {
    const char* what;
    As as;
    std::string runtime;
  } cases[] = {
      {"root", {std::nullopt, 0777, {}, {}}, RuntimeDir()},
      {"nobody",
       {NobodyUid, 0777, {"XDG_RUNTIME_DIR=" + nobodyRun}, DirectoryOf(NobodyUid, "cwd-nobody")},
       nobodyRun + "/volka"},
  };
  for (const auto& c : cases) {
    // A tree cloned into a directory closed to others (mktemp -d) keeps
    // the binary from any other user: nothing to try for nobody then.
    if (c.as.user && AsNobody([&] { return access(binary.c_str(), X_OK) == 0 ? 0 : 1; }) != 0) {
      RecordProperty("skipped", std::string(c.what) + ": cannot reach " + binary);
      continue;
    }
    const RunResult sample = RunAs(Sample, c.as);
    ASSERT_EQ(sample.exitCode, 0) << c.what << "\n" << sample.err;
    const auto pid = ListenerOf(c.runtime + "/copy/socket");
    ASSERT_TRUE(pid) << c.what;
    for (const auto& [path, mode] : {std::pair{c.runtime, 0700u}, {c.runtime + "/copy", 0700u},
                                     {c.runtime + "/lock", 0600u}, {SwapFile(), 0600u}}) {
      const auto info = Lstat(path);
      ASSERT_TRUE(info) << c.what << ": " << path;
      EXPECT_EQ(info->st_mode & 07777, mode) << c.what << ": " << path;
    }
    std::string status;
    EXPECT_TRUE(WaitUntil(
        [&] {
          const RunResult run = RunAs({"STATUS"}, c.as);
          status = run.err;
          return run.exitCode == 0;
        },
        5s))
        << c.what << "\n" << status;
    const RunResult unload = RunAs({"UNLOAD"}, c.as);
    EXPECT_EQ(unload.exitCode, 0) << c.what << "\n" << unload.err;
    EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << c.what;
    EXPECT_FALSE(FileExists(SwapFile())) << c.what;
  }
}

// Connections of the copy's own user that send nothing each hold a place
// for their second; thousands of them keep a request waiting past the
// requester's patience. The run says so (the copy is there, but busy)
// instead of telling the user that no copy is resident.
TEST_F(RootCopyAttackTest, FloodOfIdleConnectionsIsSaidToKeepTheCopyBusy) {
  const RunResult sample = RunVolka(Sample);
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  constexpr rlim_t Flood = 3000;
  if (files.rlim_max < Flood + 100) GTEST_SKIP() << "cannot hold " << Flood << " connections";
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
  std::vector<int> idle;
  for (rlim_t i = 0; i < Flood; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      break;  // the copy's queue is full: the run below cannot get in either
    }
    idle.push_back(fd);
  }
  ASSERT_GT(idle.size(), 1000u);

  const auto start = std::chrono::steady_clock::now();
  const RunResult status = RunVolka({"STATUS"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 9s);
  EXPECT_EQ(status.exitCode, 189) << status.err;
  const std::string busy = "takes no request now: other connections of this user keep it busy\n";
  EXPECT_TRUE(status.err.starts_with("volka: the resident copy")) << status.err;
  EXPECT_TRUE(status.err.ends_with(busy + FaultLine(33, 0x2F))) << status.err;
  if (idle.size() == Flood) {
    EXPECT_EQ(status.err, "volka: the resident copy (pid " + std::to_string(*pid) + ") " + busy +
                              FaultLine(33, 0x2F));
  }

  // The flood gone, the copy answers again, results and all.
  for (const int fd : idle) close(fd);
  std::string seen;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const RunResult again = RunVolka({"STATUS"});
        seen = again.err;
        return again.exitCode == 0;
      },
      10s))
      << seen;
  EXPECT_EQ(ResidentPid(), pid);
}

}  // namespace
}  // namespace volka::e2e

namespace volka::e2e {
namespace {

// Whatever runs as uid 0 without capabilities (a container's root, or a
// setuid-0 helper that dropped them, whose real uid may be a user's) can
// make entries in /run/volka but never become the copy's user: what it
// puts there, before root's first SAMPLE or in place of a live copy's
// directory, answers nothing, and root's runs say no copy is there.
TEST_F(RootCopyAttackTest, AProcessOfUidZeroWithoutCapabilitiesIsNeverTakenForTheCopy) {
  if (!PrivateTmpAndRun()) GTEST_SKIP() << "no mount namespace of the test's own here";
  const As root{std::nullopt, std::nullopt, {"XDG_RUNTIME_DIR="}, {}};
  // STATUS as the impostor would have it: CX 42.
  const std::vector<WorkMessage> status = {{AnswerRecord(Registers{0, 0, 42, 0})}};
  const struct {
    const char* what;
    ImpostorIds ids;
    bool live;  // a real copy runs first, its copy/ moved aside
  } cases[] = {
      {"uid 0 before root's first SAMPLE", {0, 0}, false},
      {"real uid nobody, effective uid 0, before root's first SAMPLE", {NobodyUid, 0}, false},
      {"uid 0 with copy/ moved from under a live copy", {0, 0}, true},
  };
  for (const auto& c : cases) {
    std::optional<pid_t> real;
    if (c.live) {
      ASSERT_EQ(RunAs(Sample, root).exitCode, 0) << c.what;
      real = ListenerOf("/run/volka/copy/socket");
      ASSERT_TRUE(real) << c.what;
      ASSERT_EQ(rename("/run/volka/copy", "/run/volka/copy.old"), 0) << c.what;
    } else {
      ASSERT_EQ(mkdir("/run/volka", 0700), 0) << c.what;
    }
    ASSERT_EQ(mkdir("/run/volka/copy", 0700), 0) << c.what;
    {
      Impostor impostor("/run/volka/copy/socket", status, c.ids);
      ASSERT_TRUE(impostor.Listening()) << c.what;
      const RunResult run = RunAs({"STATUS"}, root);
      const Impersonation seen = impostor.Finish(1s);
      EXPECT_FALSE(seen.served) << c.what;
      EXPECT_EQ(run.exitCode, 17) << c.what << "\n" << run.err;
    }
    if (real) {
      EXPECT_TRUE(WaitUntil([&] { return Gone(*real); }, 3s)) << c.what;
    }
    std::error_code ignored;
    std::filesystem::remove_all("/run/volka", ignored);
  }
}

}  // namespace
}  // namespace volka::e2e
