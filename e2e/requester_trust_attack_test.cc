// The run that asks, under attack. Whatever listens on the socket as the
// run's user is trusted with the copy's own work alone: for root that
// listener could be a process without a single capability in a sandbox
// that shares /tmp, asking for files of any name, writes to any handle and
// escape bytes on the terminal. And another local user races the names
// the report and its backup go through. Cases that need root or a second
// user (nobody) are skipped where the machine does not allow them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/raw_request.h"
#include "e2e/resident_fixture.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uid_t CopyUid = 65533;  // root's copy, once it serves

// What an entry is, seen without following it: kind, owner, mode, inode,
// times, and what it holds or leads to.
std::string Seen(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "none";
  std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
                     std::to_string(info.st_ino) + " " +
                     std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec) + " ";
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    text += "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  } else if (S_ISREG(info.st_mode)) {
    text += ReadFile(path);
  }
  return text;
}

// Every entry of a directory, described.
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& name : Entries(dir)) contents[name] = Seen(dir + "/" + name);
  return contents;
}

// A capability set from a process's status; all bits set when it is not
// there.
unsigned long long Capabilities(const std::string& status, const char* field) {
  const std::size_t at = status.find(std::string("\n") + field + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::strtoull(status.c_str() + at + std::strlen(field) + 3, nullptr, 16);
}

class RequesterTrustAttackTest : public ResidentTest {
 protected:
  // Lets nobody through the test's directory to the places it is given.
  void OpenTheWayForNobody() { chmod(Root("").c_str(), 0711); }

  // A directory with `mode` that nobody may write in: root's, like /tmp,
  // or nobody's own (`owner`). Empty when nobody cannot use it.
  std::string SharedDirectory(const std::string& name, mode_t mode, uid_t owner) {
    OpenTheWayForNobody();
    const std::string dir = Root(name);
    if (mkdir(dir.c_str(), 0700) != 0 || chown(dir.c_str(), owner, owner) != 0 ||
        chmod(dir.c_str(), mode) != 0) {
      return {};
    }
    const char* path = dir.c_str();
    if (AsNobody([&] { return access(path, W_OK | X_OK) == 0 ? 0 : 1; }) != 0) return {};
    return dir;
  }

  // A copy of Sample that has taken its first samples: REPORT shows them.
  void InstallAndAwaitSamples() {
    const RunResult sample = RunVolka(Sample);
    ASSERT_EQ(sample.exitCode, 0) << sample.err;
    std::string seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
          seen = RunVolka({"REPORT"}).err;
          return seen == Report(SampledLines, "\n");
        },
        5s))
        << "the report shows:\n"
        << seen;
  }
};

TEST_F(RequesterTrustAttackTest, AnImpostorOfRootsWithoutCapabilitiesGetsOnlyTheCopysWorkDone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to play the copy as root without capabilities";
  // Root's runtime directory and the copy's own, as a copy has them: only
  // what runs as the copy's user is taken for the copy (whatever runs as
  // uid 0 without capabilities is not), and it is trusted no further.
  ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir((RuntimeDir() + "/copy").c_str(), 0700), 0);
  ASSERT_EQ(chown((RuntimeDir() + "/copy").c_str(), CopyUid, CopyUid), 0);
  // The run stands two levels down from a file of root's.
  const std::string victim = Root("victim");
  const std::string cwd = victim + "/a/b";
  for (const std::string& dir : {victim, victim + "/a", cwd}) mkdir(dir.c_str(), 0700);
  const std::string precious = victim + "/x.conf";
  WriteFile(precious, "root's own\n");
  const auto before = Contents(victim);
  const auto tmpBefore = Contents(Root("tmp"));

  const std::string refused = FaultLine(5, 0x2F);
  const std::string escapes = "\x1B]0;owned\x07\x1B[2J";
  const std::vector<std::string> report = {"REPORT"};
  const struct {
    const char* what;
    std::vector<std::string> run;
    std::vector<WorkMessage> script;
    int exitCode;
    std::string console;
    // What VOLKA.RPT holds afterwards: none when the request failed with
    // the file still open, as a report not written whole is removed.
    std::optional<std::string> reportFile;
    std::size_t replies;                    // the impostor got
  } cases[] = {
      {"STATUS made to create the report", {"STATUS"}, {{CreateRecord("VOLKA.RPT")}}, 161, refused,
       std::nullopt, 0},
      {"STATUS made to create a file on C:",
       {"STATUS"},
       {{TextRecord("Install time       : "), CreateRecord("C:\\AUTHKEYS")}},
       161,
       "Install time       : " + refused,
       std::nullopt,
       0},
      {"SAMPLE's presence check made to create the report", Sample,
       {{CreateRecord("VOLKA.RPT")}}, 161, refused, std::nullopt, 0},
      {"REPORT made to create a file two levels up", report, {{CreateRecord("..\\..\\x.conf")}},
       161, refused, std::nullopt, 0},
      {"REPORT made to create the report through a Linux path", report,
       {{CreateRecord("../b/VOLKA.RPT")}}, 161, refused, std::nullopt, 0},
      {"REPORT made to write escape bytes to standard output", report,
       {{CreateRecord("VOLKA.RPT")}, {WriteRecord(1, escapes)}}, 161, refused, std::nullopt, 1},
      {"REPORT made to write to a handle it was not given", report,
       {{CreateRecord("VOLKA.RPT")}, {WriteRecord(1, "I/O port $0300\r\n", true)}}, 161, refused,
       std::nullopt, 1},
      {"REPORT made to write after the close",
       report,
       {{CreateRecord("VOLKA.RPT")},
        {WriteRecord(0, "I/O port $0300\r\n", true), CloseRecord(0, true),
         WriteRecord(0, "more\r\n", true)}},
       161,
       refused,
       "I/O port $0300\r\n",
       1},
      {"REPORT made to create a second file", report,
       {{CreateRecord("VOLKA.RPT")}, {CloseRecord(0, true), CreateRecord("VOLKA.RPT")}}, 161,
       refused, "", 1},
      // Text is shown, as the program's own is: each byte as its glyph.
      {"REPORT shown escape bytes",
       report,
       {{TextRecord("I/O port " + escapes), EndLineRecord(),
         AnswerRecord(ServedAnswer(RequestFor(1)))}},
       0,
       "I/O port \u2190]0;owned\a\u2190[2J\n",
       std::nullopt,
       0},
  };
  for (const auto& c : cases) {
    Impostor impostor(SocketPath(), c.script, {CopyUid, CopyUid});
    ASSERT_TRUE(impostor.Listening()) << c.what << ": the impostor could not listen";
    const std::string status = ReadFile("/proc/" + std::to_string(impostor.Pid()) + "/status");
    ASSERT_NE(status.find("\nUid:\t65533\t65533\t65533\t65533\n"), std::string::npos) << status;
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
      ASSERT_EQ(Capabilities(status, field), 0u) << field << " in\n" << status;
    }

    Options there;
    there.cwd = cwd;
    const RunResult run = RunVolka(c.run, there);
    const Impersonation seen = impostor.Finish(5s);
    EXPECT_TRUE(seen.served) << c.what;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
    EXPECT_EQ(run.err, c.console) << c.what;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(seen.replies.size(), c.replies) << c.what;
    EXPECT_EQ(Entries(cwd), c.reportFile ? std::vector<std::string>{"VOLKA.RPT"}
                                         : std::vector<std::string>{})
        << c.what;
    if (c.reportFile) {
      EXPECT_EQ(ReadFile(cwd + "/VOLKA.RPT"), *c.reportFile) << c.what;
    }
    EXPECT_EQ(Contents(victim), before) << c.what;
    EXPECT_EQ(Contents(Root("tmp")), tmpBefore) << c.what;
    EXPECT_TRUE(CopiesOfThisTest().empty()) << c.what << ": something was installed";
    unlink((cwd + "/VOLKA.RPT").c_str());
  }
}

// Something of the copy's own user (any process of uid 65533) answers
// for the copy, but no request takes more than real work does: past a
// bound the run stops listening, ends with fault 31 and says which bound,
// within the time bound however slowly it is fed.
TEST_F(RequesterTrustAttackTest, AnImpostorOfTheCopysUserIsHeardNoFurtherThanTheRequestBounds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to play the copy as its own user";
  ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir((RuntimeDir() + "/copy").c_str(), 0700), 0);
  ASSERT_EQ(chown((RuntimeDir() + "/copy").c_str(), CopyUid, CopyUid), 0);
  const auto Many = [](std::size_t count, const WorkMessage& message) {
    return std::vector<WorkMessage>(count, message);
  };
  const std::string kib8(8192, 'x');
  const struct {
    const char* what;
    std::vector<std::string> run;
    std::vector<WorkMessage> script;
    int pauseMilliseconds;
    std::string why;
  } cases[] = {
      {"text past 256 KiB", {"STATUS"}, Many(40, {TextRecord(kib8)}), 0,
       "sent more than 262144 bytes of text"},
      {"text past 4,096 lines", {"STATUS"}, Many(2, {TextRecord(std::string(2100, '\n'))}), 0,
       "sent more than 4096 lines of text"},
      {"a record a second, past 20 s", {"STATUS"}, Many(40, {TextRecord("x")}), 1000,
       "took more than 20 s over one request"},
  };
  for (const auto& c : cases) {
    Impostor impostor(SocketPath(), c.script, {CopyUid, CopyUid, c.pauseMilliseconds});
    ASSERT_TRUE(impostor.Listening()) << c.what << ": the impostor could not listen";
    const Timed run = FinishWithin(Start(c.run), 25s);
    impostor.Finish(2s);
    ASSERT_TRUE(run.ended) << c.what << ": the run did not end within 25 s";
    EXPECT_LT(run.took, 23s) << c.what;
    EXPECT_EQ(run.result.exitCode, 31 + 156) << c.what;
    // The pid is the listener's, which the impostor forks off.
    const std::string& err = run.result.err;
    const std::string who = "volka: the resident copy (pid ";
    const std::size_t at = err.rfind(who);
    ASSERT_NE(at, std::string::npos) << c.what << ":\n" << err.substr(err.size() > 400 ? err.size() - 400 : 0);
    const std::size_t pidEnd = err.find(") ", at);
    ASSERT_NE(pidEnd, std::string::npos) << c.what;
    EXPECT_GT(std::strtol(err.c_str() + at + who.size(), nullptr, 10), 0) << c.what;
    EXPECT_EQ(err.substr(pidEnd), ") " + c.why +
                                      ", more than any real request does; this run stops there\n" +
                                      FaultLine(31, 0x2F))
        << c.what;
    EXPECT_FALSE(FileExists(Cwd("VOLKA.RPT"))) << c.what << ": a cut report stays";
    EXPECT_TRUE(CopiesOfThisTest().empty()) << c.what;
  }
}

// Another user who may write in the directory where root runs REPORT links
// a file of root's at VOLKA.RPT and takes the link away again, over and
// over: between the backup and the create (held open by a stopped copy),
// and then at any moment while REPORTs run one after the other.
TEST_F(RequesterTrustAttackTest, AHardLinkThatComesAndGoesAtTheReportNeverLetsRootWriteItsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  // Nobody's own and not sticky: nobody may make and remove any name in it.
  const std::string dir = SharedDirectory("open", 0755, NobodyUid);
  if (dir.empty()) GTEST_SKIP() << "user nobody cannot be used here";
  const std::string report = dir + "/VOLKA.RPT";
  const std::string precious = Root("precious");
  WriteFile(precious, "root's alone\n");
  const char* from = precious.c_str();
  const char* to = report.c_str();
  const auto Links = [&] { return AsNobody([&] { return link(from, to) == 0 ? 0 : 1; }) == 0; };
  // Where the kernel protects hard links (fs.protected_hardlinks), nobody
  // may link only a file it could write itself; the program must not
  // write through it either way.
  chmod(from, 0600);
  if (!Links()) chmod(from, 0666);
  if (!Links()) GTEST_SKIP() << "nobody cannot link a file of root's here";
  unlink(to);
  const std::string preciousBefore = Seen(precious);

  InstallAndAwaitSamples();
  const auto copy = ResidentPid();
  ASSERT_TRUE(copy);
  const std::string reportShown = Report(SampledLines, "\n");
  Options there;
  there.cwd = dir;

  // The moment between the backup and the create, held open.
  WriteFile(report, "root's old report\r\n");
  kill(*copy, SIGSTOP);
  const Process held = Start({"REPORT"}, there);
  const bool movedAway = WaitUntil([&] { return !FileExists(report); }, 5s);
  const bool linked = Links();
  kill(*copy, SIGCONT);
  const RunResult first = Finish(held);
  ASSERT_TRUE(movedAway) << "REPORT did not move the old report away";
  ASSERT_TRUE(linked);
  EXPECT_EQ(first.exitCode, 161) << first.err;
  EXPECT_EQ(first.err, FaultLine(5, 0x3C));
  EXPECT_EQ(Seen(precious), preciousBefore);
  unlink(to);

  // Any moment.
  const auto until = Clock::now() + 3s;
  const pid_t racer = StartAsNobody([&] {
    while (Clock::now() < until + 1s) {
      link(from, to);
      unlink(to);
    }
    return 0;
  });
  int written = 0, refusedAtCreate = 0, goneAtBackup = 0;
  while (Clock::now() < until) {
    const RunResult run = RunVolka({"REPORT"}, there);
    if (run.exitCode == 0) {
      EXPECT_EQ(run.err, reportShown);
      ++written;
    } else if (run.err == FaultLine(5, 0x3C)) {
      ++refusedAtCreate;
    } else if (run.err == FaultLine(2, 0x56)) {
      ++goneAtBackup;  // the link went between the backup's look and its rename
    } else {
      ADD_FAILURE() << run.exitCode << "\n" << run.err;
    }
    ASSERT_EQ(Seen(precious), preciousBefore)
        << "after " << written << " reports, " << refusedAtCreate << " refused, "
        << goneAtBackup << " whose old report went";
  }
  kill(racer, SIGKILL);
  ExitOf(racer);
  EXPECT_GT(written + refusedAtCreate, 0);
  EXPECT_EQ(ReadFile(precious), "root's alone\n");
}

// Root's REPORT in a shared sticky directory such as /tmp, where nobody
// put a VOLKA.RPT and a VOLKA.BAK, or a link in the backup's place: the
// backup looks at the names themselves and changes nothing of nobody's.
TEST_F(RequesterTrustAttackTest, TheBackupLeavesAnotherUsersReportBackupAndLinksAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  const std::string dir = SharedDirectory("sticky", 01777, 0);
  if (dir.empty()) GTEST_SKIP() << "user nobody cannot be used here";
  const std::string report = dir + "/VOLKA.RPT", backup = dir + "/VOLKA.BAK";
  // Read-only, and for root's eyes only: whether it is there is no
  // business of nobody's.
  const std::string secret = Root("secret");
  WriteFile(secret, "root's alone\n");
  chmod(secret.c_str(), 0400);
  const std::string gone = Root("no-such-file");

  const auto Theirs = [](const std::string& path, const std::string& content) {
    const char* name = path.c_str();
    return [=] {
      return AsNobody([&] {
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool whole =
            fd >= 0 && write(fd, content.data(), content.size()) ==
                           static_cast<ssize_t>(content.size());
        if (fd >= 0) close(fd);
        return whole ? 0 : 1;
      }) == 0;
    };
  };
  const auto TheirLink = [](const std::string& target, const std::string& path) {
    return [=] {
      const char *from = target.c_str(), *at = path.c_str();
      return AsNobody([&] { return symlink(from, at) == 0 ? 0 : 1; }) == 0;
    };
  };
  const auto Ours = [](const std::string& path) {
    return [=] {
      WriteFile(path, "root's report\r\n");
      return true;
    };
  };
  const std::string backupRefused =
      ErrorLine("Problem while trying to create backup copy of report");
  const struct {
    const char* what;
    std::vector<std::function<bool()>> plant;
    int exitCode;
    std::string console;
  } cases[] = {
      {"their backup", {Ours(report), Theirs(backup, "their backup\r\n")}, 8, backupRefused},
      {"their report and backup",
       {Theirs(report, "their report\r\n"), Theirs(backup, "their backup\r\n")}, 8,
       backupRefused},
      {"their report", {Theirs(report, "their report\r\n")}, 161, FaultLine(5, 0x56)},
      // Both end alike: the link tells nothing of what it leads to.
      {"their link to a read-only file of root's", {Ours(report), TheirLink(secret, backup)}, 8,
       backupRefused},
      {"their link to nothing", {Ours(report), TheirLink(gone, backup)}, 8, backupRefused},
  };
  for (const auto& c : cases) {
    unlink(report.c_str());
    unlink(backup.c_str());
    for (const auto& plant : c.plant) ASSERT_TRUE(plant()) << c.what;
    const auto before = Contents(dir);
    const std::string secretBefore = Seen(secret);

    Options there;
    there.cwd = dir;
    const RunResult run = RunVolka({"REPORT"}, there);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
    EXPECT_EQ(run.err, c.console) << c.what;
    EXPECT_EQ(Contents(dir), before) << c.what;
    EXPECT_EQ(Seen(secret), secretBefore) << c.what;
    EXPECT_FALSE(FileExists(gone)) << c.what;
  }
}

}  // namespace
}  // namespace volka::e2e
