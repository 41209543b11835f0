// The resident copy tells the time in the local zone TZ names, and TZ can
// name anything: a zone file, a FIFO nobody writes (an open of it for
// reading never comes back), or a name that another user keeps swapping
// between the two. The zone is read before the copy serves, without
// waiting, and never again: the copy answers, shows its times in the zone
// it read, and ends at SIGTERM. As root, the files are another user's
// (nobody) in a directory of theirs; else the test's own.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "e2e/resident_fixture.h"
#include "test_support/zone_file.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int Day = 24 * 3600;
// Seconds east of UTC: no real zone's, so never a zone the machine uses.
constexpr int OddOffset = 13 * 3600 + 37 * 60;

// Seconds into the day of the "HH:MM:SS" after `label` in `text`; -1
// when there is none.
int ShownTime(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  int hour = 0, minute = 0, second = 0;
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at + label.size(), "%2d:%2d:%2d", &hour, &minute, &second) != 3) {
    return -1;
  }
  return hour * 3600 + minute * 60 + second;
}

int UtcSecondOfDay() { return static_cast<int>(std::time(nullptr) % Day); }

// How far apart two times of day are, across midnight too.
int Apart(int a, int b) {
  const int difference = ((a - b) % Day + Day) % Day;
  return std::min(difference, Day - difference);
}

class TimeZoneAttackTest : public ResidentTest {
 protected:
  TimeZoneAttackTest() {
    mkdir(Zones().c_str(), 0755);
    // As root, the zone directory is nobody's, who plants in it.
    if (geteuid() == 0) {
      chmod(Root("").c_str(), 0711);
      chown(Zones().c_str(), NobodyUid, NobodyUid);
    }
  }

  std::string Zones() const { return Root("zones"); }
  std::string Zone(const std::string& name) const { return Zones() + "/" + name; }

  // `work` (system calls only) in a child that is nobody when the test is
  // root; it exits with what `work` returns, 77 when it could not become
  // nobody, and dies with the test.
  static pid_t StartPlanter(const std::function<int()>& work) {
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setresgid(NobodyUid, NobodyUid, NobodyUid) != 0 ||
           setresuid(NobodyUid, NobodyUid, NobodyUid) != 0)) {
        _exit(77);
      }
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(work());
    }
    return child;
  }
  static int Plant(const std::function<int()>& work) {
    int status = 0;
    const pid_t child = StartPlanter(work);
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Whether the planter can be who it should be.
  static bool CanPlant() {
    return Plant([] { return 0; }) == 0;
  }

  // A zone file, `offset` seconds east of UTC, planted at `path`.
  static int PlantZoneFile(const std::string& path, int offset) {
    const std::string text = ZoneFileText(offset, "ODD");
    return Plant([&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      const bool written =
          fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return written ? 0 : 1;
    });
  }
  static int PlantFifo(const std::string& path) {
    return Plant([&] { return mkfifo(path.c_str(), 0644) == 0 ? 0 : 1; });
  }

  Timed RunWithin(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                  std::chrono::milliseconds limit) {
    Options options;
    options.env = env;
    return FinishWithin(Start(arguments, options), limit);
  }

  void Install(const std::vector<std::string>& env, const std::string& what) {
    const Timed sample = RunWithin(Sample, env, 10s);
    ASSERT_TRUE(sample.ended) << what << ": SAMPLE did not end within 10 s";
    ASSERT_EQ(sample.result.exitCode, 0) << what << "\n" << sample.result.err;
  }

  // STATUS answers in time; the current time it shows, as seconds east of
  // UTC now (within a few seconds), is one of `offsets`.
  void ExpectStatusIn(const std::vector<int>& offsets, const std::vector<std::string>& env,
                      const std::string& what) {
    const int now = UtcSecondOfDay();
    const Timed status = RunWithin({"STATUS"}, env, 8s);
    ASSERT_TRUE(status.ended) << what << ": STATUS did not end within 8 s";
    ASSERT_EQ(status.result.exitCode, 0) << what << "\n" << status.result.err;
    const int shown = ShownTime(status.result.err, "\nCurrent time       : ");
    ASSERT_GE(shown, 0) << what << "\n" << status.result.err;
    EXPECT_TRUE(std::any_of(offsets.begin(), offsets.end(),
                            [&](int offset) { return Apart(shown, now + offset) <= 5; }))
        << what << ": the current time shown is " << shown << " s into the day, UTC now is " << now
        << "\n"
        << status.result.err;
  }

  void ExpectEndAtSigterm(const std::string& what) {
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid) << what << ": no copy listens";
    kill(*pid, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s))
        << what << ": the copy did not end at SIGTERM";
    EXPECT_FALSE(FileExists(SocketPath())) << what;
  }
};

TEST_F(TimeZoneAttackTest, ZoneThatIsAFifoHoldsUpNeitherTheCopyNorItsEnd) {
  if (!CanPlant()) GTEST_SKIP() << "user nobody cannot be used here";
  ASSERT_EQ(PlantFifo(Zone("fifo")), 0) << "no FIFO could be planted";
  const struct {
    const char* what;
    std::vector<std::string> env;
  } cases[] = {
      {"TZ=path", {"TZ=" + Zone("fifo")}},
      {"TZ=:path", {"TZ=:" + Zone("fifo")}},
      {"TZ=name under TZDIR", {"TZ=fifo", "TZDIR=" + Zones()}},
  };
  for (const auto& c : cases) {
    Install(c.env, c.what);
    // What the C library makes of a zone it cannot read: UTC.
    ExpectStatusIn({0}, c.env, c.what);
    const Timed report = RunWithin({"REPORT"}, c.env, 8s);
    EXPECT_TRUE(report.ended) << c.what << ": REPORT did not end within 8 s";
    EXPECT_EQ(report.result.exitCode, 0) << c.what << "\n" << report.result.err;
    ExpectEndAtSigterm(c.what);
  }
}

TEST_F(TimeZoneAttackTest, ZoneFileIsReadOnceAndIsTheZoneTimesAreShownIn) {
  if (!CanPlant()) GTEST_SKIP() << "user nobody cannot be used here";
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> env;
  } cases[] = {
      {"TZ=path", "odd", {"TZ=" + Zone("odd")}},
      {"TZ=:path", "odd", {"TZ=:" + Zone("odd")}},
      {"TZ=name under TZDIR", "Odd", {"TZ=Odd", "TZDIR=" + Zones()}},
  };
  for (const auto& c : cases) {
    const std::string file = Zone(c.file);
    unlink(file.c_str());
    ASSERT_EQ(PlantZoneFile(file, OddOffset), 0) << c.what << ": no zone file could be planted";
    Install(c.env, c.what);
    ExpectStatusIn({OddOffset}, c.env, c.what);
    // The copy serves: a FIFO in the zone file's place now holds nothing
    // up, and the zone stays the one read.
    const std::string fifo = Zone("fifo-" + c.file);
    ASSERT_EQ(PlantFifo(fifo), 0) << c.what;
    ASSERT_EQ(Plant([&] { return rename(fifo.c_str(), file.c_str()) == 0 ? 0 : 1; }), 0) << c.what;
    ExpectStatusIn({OddOffset}, c.env, c.what);
    ExpectEndAtSigterm(c.what);
  }
}

TEST_F(TimeZoneAttackTest, ZoneSwappedBetweenAFileAndAFifoWhileCopiesStartHoldsNothingUp) {
  if (!CanPlant()) GTEST_SKIP() << "user nobody cannot be used here";
  const std::string zone = Zone("zone"), other = Zone("other");
  ASSERT_EQ(PlantZoneFile(zone, OddOffset), 0);
  ASSERT_EQ(PlantFifo(other), 0);
  // Nobody swaps the zone file and the FIFO at the name as fast as it
  // can, until stopped.
  const pid_t planter = StartPlanter([&] {
    while (renameat2(AT_FDCWD, zone.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0) {
    }
    return 1;
  });
  ASSERT_GT(planter, 0);
  const std::vector<std::string> env = {"TZ=" + zone};
  const auto until = Clock::now() + 3s;
  int rounds = 0;
  for (; rounds < 100 && Clock::now() < until && !HasFatalFailure(); ++rounds) {
    const std::string what = "round " + std::to_string(rounds);
    Install(env, what);
    // Whichever the name was when the copy's zone was read.
    ExpectStatusIn({0, OddOffset}, env, what);
    ExpectEndAtSigterm(what);
  }
  kill(planter, SIGKILL);
  waitpid(planter, nullptr, 0);
  EXPECT_GT(rounds, 3);
}

}  // namespace
}  // namespace volka::e2e
