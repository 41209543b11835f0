/*
 * Checks how the runtime directory and copy/ inside it are chosen, made and refused. The tests
 * that touch the disk set up entries in a scratch directory, call the opener, then compare file
 * identities, modes and owners, or the fault raised. In the tables each row carries a function
 * that sets up its own case. Entries of another user are given to uid 65534, which takes root;
 * without it those rows are reported and passed over.
 */
#include "platform/linux/resident/runtime_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/linux/resident/copy_user.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/resident/install_lock.h"
#include "platform/linux/system/noted_fault.h"
#include "platform/linux/resident/request_socket.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

// The fault OpenRuntimeDirectory raises for `xdg`, or nullopt; `opened`
// receives the directory when there is none.
std::optional<std::uint8_t> Refusal(const std::string& xdg, UniqueFd* opened = nullptr) {
  // Checks the location here, so callers compare only the number. Without `opened` the descriptor
  // closes on return, but the directory stays on disk.
  try {
    UniqueFd directory = OpenRuntimeDirectory(xdg);
    if (opened != nullptr) *opened = std::move(directory);
    return std::nullopt;
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.location, FaultLocation::Multiplex);
    return fault.number;
  }
}

// The fallback test reads an empty result as nothing being at `path`.
std::optional<FileId> IdOfPath(const std::string& path) {
  return IdOfEntry(AT_FDCWD, path.c_str());
}

TEST(RuntimeDirTest, MakesVolkaPrivateInATrustedXdgRuntimeDirAndAcceptsItAgain) {
  const ScratchDir xdg;  // mkdtemp: 0700, ours
  const mode_t oldMask = umask(0777);  // even a mask that takes the owner's bits
  UniqueFd first;
  EXPECT_EQ(Refusal(xdg.Path(), &first), std::nullopt);
  // The mask belongs to the whole process, so it goes back before an ASSERT can leave the test
  // early.
  umask(oldMask);
  struct stat info {};
  ASSERT_EQ(lstat((xdg / "volka").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(IdOf(first.Get()), IdOfPath(xdg / "volka"));

  UniqueFd again;
  EXPECT_EQ(Refusal(xdg.Path(), &again), std::nullopt);
  EXPECT_EQ(IdOf(again.Get()), IdOfPath(xdg / "volka"));
}

// A variable that another user could steer, or that does not say where it
// is, is not used: the directory is then the fallback.
TEST(RuntimeDirTest, UntrustedXdgRuntimeDirFallsBack) {
  const ScratchDir base;
  // A fallback inside the scratch directory keeps this test out of /run and /tmp. The first row
  // makes it and the later rows open it again.
  const RuntimeFallback fallback{base.Path(), "fallback"};
  const bool root = geteuid() == 0;
  const struct {
    const char* what;
    std::function<std::string()> make;  // the value; empty: cannot be set up here
  } cases[] = {
      {"unset", [] { return std::string(); }},
      {"relative", [] { return std::string("run"); }},
      {"open to others",
       [&] {
         base.MakeDir("open");
         chmod((base / "open").c_str(), 0755);
         return base / "open";
       }},
      {"missing", [&] { return base / "missing"; }},
      {"another user's",
       [&] {
         base.MakeDir("theirs");
         chmod((base / "theirs").c_str(), 0700);
         return root && chown((base / "theirs").c_str(), 65534, 65534) == 0 ? base / "theirs"
                                                                            : std::string();
       }},
      // Ours at the end, but another user could point the link elsewhere.
      {"ours through another user's link",
       [&] {
         base.MakeDir("ours");
         chmod((base / "ours").c_str(), 0700);
         // lchown gives away the link itself, not its target, so a check of the final directory
         // alone would accept this path.
         return root && symlink((base / "ours").c_str(), (base / "link").c_str()) == 0 &&
                        lchown((base / "link").c_str(), 65534, 65534) == 0
                    ? base / "link"
                    : std::string();
       }},
      {"ours inside another user's directory",
       [&] {
         base.MakeDir("shared");
         base.MakeDir("shared/ours");
         chmod((base / "shared/ours").c_str(), 0700);
         // The inner directory stays ours at 0700; only the one on the way to it changes hands.
         return root && chown((base / "shared").c_str(), 65534, 65534) == 0
                    ? base / "shared/ours"
                    : std::string();
       }},
  };
  for (const auto& c : cases) {
    const std::string value = c.make();
    // An empty value means the row could not be set up, except for "unset", where it is the value
    // under test.
    if (value.empty() && std::string(c.what) != "unset") {
      std::cout << "not set up here (needs root): " << c.what << "\n";
      continue;
    }
    UniqueFd opened;
    try {
      opened = OpenRuntimeDirectory(value, fallback);
    } catch (const Fault& fault) {
      ADD_FAILURE() << c.what << ": fault " << int{fault.number};
      continue;
    }
    EXPECT_EQ(IdOf(opened.Get()), IdOfPath(base / "fallback")) << c.what;
    if (!value.empty()) {
      // The refused directory must not have received a volka/ before the fallback was taken.
      EXPECT_FALSE(IdOfPath(value + "/volka")) << c.what;
    }
  }
}

TEST(RuntimeDirTest, RootHeedsNoRuntimeVariableSoItsCopyIsOnePerMachine) {
  EXPECT_EQ(RuntimeVariableFor(0, "/run/user/0"), "");
  EXPECT_EQ(RuntimeVariableFor(0, "/home/user/run"), "");
  EXPECT_EQ(RuntimeVariableFor(1000, "/run/user/1000"), "/run/user/1000");
}

TEST(RuntimeDirTest, FallbackIsOneOnlyRootCanMakeForRoot) {
  EXPECT_EQ(FallbackRuntimeDirectory(0).parent, "/run");
  EXPECT_EQ(FallbackRuntimeDirectory(0).name, "volka");
  EXPECT_EQ(FallbackRuntimeDirectory(1000).parent, "/tmp");
  EXPECT_EQ(FallbackRuntimeDirectory(1000).name, "volka-1000");
}

// Another user's directory, or anything else in the fallback's place (in
// a /tmp anybody may write), is refused with a note that names it and
// says what is wrong, not with the bare fault alone.
TEST(RuntimeDirTest, SquattedFallbackIsRefusedWithANoteThatNamesIt) {
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;  // false: cannot be set up here
    // Starts with the space after the path and ends with the semicolon before the advice, as
    // OpenPrivateDirectory joins them.
    std::string problem;
  } cases[] = {
      {"another user's",
       [](const std::string& p) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 &&
                chown(p.c_str(), 65534, 65534) == 0;
       },
       " belongs to uid 65534, not to uid " + std::to_string(geteuid()) + ";"},
      {"open to others",
       [](const std::string& p) {
         return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0755) == 0;
       },
       " is open to other users (mode 0755);"},
      {"a symbolic link",
       [](const std::string& p) { return symlink("/", p.c_str()) == 0; },
       " is a symbolic link, not a directory;"},
  };
  for (const auto& c : cases) {
    const ScratchDir base;
    const std::string squatted = base / "volka-squatted";
    if (!c.make(squatted)) {
      std::cout << "not set up here (needs root): " << c.what << "\n";
      continue;
    }
    // An empty variable goes straight to the fallback. Just NotedFault is caught, so a bare Fault
    // would escape and fail the test.
    try {
      OpenRuntimeDirectory("", {base.Path(), "volka-squatted"});
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const NotedFault& fault) {
      EXPECT_EQ(fault.number, FaultNumber::AccessDenied) << c.what;
      EXPECT_EQ(fault.location, FaultLocation::Multiplex) << c.what;
      EXPECT_EQ(fault.note.rfind(squatted + c.problem, 0), 0u) << c.what << ": " << fault.note;
    }
  }
}

// A user's directories, lock and socket work under any umask, even one
// that takes the owner's own bits: made 0700, 0600.
TEST(RuntimeDirTest, EverythingMadeWorksUnderAnyUmask) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user, whom a mode binds";
  const ScratchDir base;
  // The scratch directory belongs to root; 0711 lets uid 65534 pass through it to run/ without
  // listing it.
  chmod(base.Path().c_str(), 0711);
  base.MakeDir("run");
  chmod((base / "run").c_str(), 0700);
  ASSERT_EQ(chown((base / "run").c_str(), 65534, 65534), 0);
  const std::string xdg = base / "run";
  // Giving up root cannot be undone, so it happens in a child, which tells its result by exit
  // status since gtest failures recorded there would not reach the parent.
  const pid_t child = fork();
  if (child == 0) {
    // A child that hangs is ended by SIGALRM, and the WIFEXITED check then fails in the parent.
    alarm(10);
    // The group goes first: once the uid is no longer root's, the process may not switch to a new
    // gid.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    umask(0777);
    try {
      const UniqueFd runtime = OpenRuntimeDirectory(xdg);
      const UniqueFd again = OpenRuntimeDirectory(xdg);
      const UniqueFd copy = OpenCopyDirectory(runtime.Get());
      InstallLock lock;
      if (!lock.Acquire(runtime.Get(), std::chrono::milliseconds(0))) _exit(3);
      lock.Release();
      // Taken again through the descriptor from the second open, so a lock file left unusable by
      // the mask would show here.
      if (!lock.Acquire(again.Get(), std::chrono::milliseconds(0))) _exit(4);
      const UniqueFd listener = BindRequestSocket(copy.Get(), SocketName);
      if (listen(listener.Get(), 1) != 0) _exit(5);
      // Bound by name in copy/, the socket is looked for here from the runtime directory, so both
      // constants must lead to the same file.
      if (!ConnectRequestSocket(runtime.Get(), SocketInRuntimeDirectory)) _exit(6);
    } catch (const Fault& fault) {
      // Fault 5 comes out as 105, clear of the codes 2 to 6 used above.
      _exit(100 + fault.number);
    }
    // _exit runs no destructors, so `base` is left for the parent to destroy.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "100 + n: fault n";
  for (const auto& [path, mode] : {std::pair{xdg + "/volka", 0700u}, {xdg + "/volka/copy", 0700u},
                                   {xdg + "/volka/lock", 0600u}}) {
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, mode) << path;
    EXPECT_EQ(info.st_uid, 65534u) << path;
  }
}

// copy/ is the copy's user's: for root the user it becomes, so that it can
// bind and remove its socket there once it has let go of root.
TEST(RuntimeDirTest, CopyDirectoryIsTheCopysUsersAndOnlyTheirs) {
  const ScratchDir xdg;
  const UniqueFd runtime = OpenRuntimeDirectory(xdg.Path());
  const UniqueFd copy = OpenCopyDirectory(runtime.Get());
  struct stat info {};
  ASSERT_EQ(lstat((xdg / "volka/copy").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, CopyUserOf(geteuid(), getegid()).uid);
  EXPECT_EQ(info.st_gid, CopyUserOf(geteuid(), getegid()).gid);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(IdOf(copy.Get()), IdOfPath(xdg / "volka/copy"));
  EXPECT_EQ(IdOf(OpenCopyDirectory(runtime.Get()).Get()), IdOfPath(xdg / "volka/copy"));

  if (geteuid() != 0) return;
  ASSERT_EQ(chown((xdg / "volka/copy").c_str(), 0, 0), 0);  // root's, not the copy's user's
  // Ownership is handed over only by the call that made the directory; this one exists already, so
  // uid 0 against the copy's uid is refused instead of being corrected.
  EXPECT_EQ(FaultOf([&] { OpenCopyDirectory(runtime.Get()); }),
            (Fault{FaultNumber::AccessDenied, FaultLocation::Multiplex}));
}

TEST(RuntimeDirTest, RefusesAVolkaDirectoryOthersCouldSeeOrSteer) {
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;  // false: cannot be set up here
  } cases[] = {
      {"open to others",
       [](const std::string& p) {
         return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0755) == 0;
       }},
      {"open to the group",
       [](const std::string& p) {
         // 0710 & 077 leaves 010: one group bit, without read access, is enough for refusal.
         return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0710) == 0;
       }},
      {"a symbolic link to a private directory",
       [](const std::string& p) {
         // The entry is opened without following links, so the private target does not count.
         return mkdir((p + "-real").c_str(), 0700) == 0 &&
                symlink((p + "-real").c_str(), p.c_str()) == 0;
       }},
      {"a file",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         return fd >= 0 && close(fd) == 0;
       }},
      {"another user's",
       [](const std::string& p) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 &&
                chown(p.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    const ScratchDir xdg;
    if (!c.make(xdg / "volka")) {
      std::cout << "not set up here (needs root): " << c.what << "\n";
      continue;
    }
    // The scratch directory itself passes the checks for the variable, so OpenRuntimeDirectory
    // settles on it, and a bad volka/ in it is a fault, with no move to the fallback.
    EXPECT_EQ(Refusal(xdg.Path()), FaultNumber::AccessDenied) << c.what;
  }
}

}  // namespace
}  // namespace volka::gnulinux
