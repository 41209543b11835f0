#include "platform/linux/services/local_time_zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "test_support/scratch_dir.h"
#include "test_support/zone_file.h"

namespace volka::gnulinux {
namespace {

constexpr long OddOffset = 13 * 3600 + 37 * 60;  // no real zone's: it cannot be a default
constexpr unsigned Limit = 5;                    // seconds: settling never waits

constexpr std::time_t Winter = 1'700'000'000, Summer = 1'690'000'000;  // of 2023, north

struct Run {
  std::optional<std::string> tz = {}, tzdir = {};  // nullopt: unset
  bool settle = true;
  std::function<void()> then = {};  // after settling
  std::time_t moment = Winter;
};

// In a child process of its own (the zone and the environment are the
// process's): TZ and TZDIR as given, the zone settled, `then` run, and
// the local time of `moment` asked. Its UTC offset, or nullopt when the
// child waited too long, failed or left a descriptor open.
std::optional<long> OffsetAfter(const Run& run) {
  int ends[2];
  if (pipe(ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    alarm(Limit);
    unsetenv("TZ");
    unsetenv("TZDIR");
    if (run.tz) setenv("TZ", run.tz->c_str(), 1);
    if (run.tzdir) setenv("TZDIR", run.tzdir->c_str(), 1);
    const int firstFree = dup(0);
    close(firstFree);
    if (run.settle) {
      SettleLocalTimeZone();
    } else {
      // The library's own way reads the zone once a process: the parent,
      // run with other tests, may have read one before the fork.
      tzset();
    }
    const int stillFirstFree = dup(0);
    if (stillFirstFree != firstFree) _exit(1);
    close(stillFirstFree);
    if (run.then) run.then();
    std::tm local{};
    localtime_r(&run.moment, &local);
    const long offset = local.tm_gmtoff;
    _exit(write(ends[1], &offset, sizeof offset) == sizeof offset ? 0 : 1);
  }
  close(ends[1]);
  long offset = 0;
  const bool got = read(ends[0], &offset, sizeof offset) == sizeof offset;
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return offset;
}

std::optional<long> OffsetAfterSettling(const std::optional<std::string>& tz,
                                        const std::optional<std::string>& tzdir,
                                        const std::function<void()>& then = {}) {
  return OffsetAfter({.tz = tz, .tzdir = tzdir, .then = then});
}

class LocalTimeZoneTest : public ::testing::Test {
 protected:
  LocalTimeZoneTest() {
    dir.MakeFile("odd", ZoneFileText(OddOffset, "ODD"));
    symlink((dir / "odd").c_str(), (dir / "link").c_str());
    mkfifo((dir / "fifo").c_str(), 0600);
    dir.MakeDir("zones");
    dir.MakeDir("zones/Far");
    dir.MakeFile("zones/Far/Odd", ZoneFileText(OddOffset, "ODD"));
    mkfifo((dir / "zones/XYZ-3").c_str(), 0600);  // a FIFO where a rule's name would be looked up
    dir.MakeFile("big", ZoneFileText(OddOffset, "ODD"));
    truncate((dir / "big").c_str(), 2 << 20);
    dir.MakeFile("text", "not a zone\n");
  }

  ScratchDir dir;
};

TEST_F(LocalTimeZoneTest, ZoneFilesAreUsedAndAnythingElseIsTheTextAlone) {
  const std::string zones = dir / "zones";
  const struct {
    std::optional<std::string> tz, tzdir;
    long offset;
  } cases[] = {
      {dir / "odd", {}, OddOffset},
      {":" + dir / "odd", {}, OddOffset},
      {dir / "link", {}, OddOffset},  // as /etc/localtime usually is
      {"Far/Odd", zones, OddOffset},
      {":Far/Odd", zones, OddOffset},
      // Not zone files: UTC, at once.
      {dir / "fifo", {}, 0},
      {":" + dir / "fifo", {}, 0},
      {dir / "zones", {}, 0},
      {"/dev/null", {}, 0},
      {dir / "big", {}, 0},
      {dir / "text", {}, 0},
      {dir / "missing", {}, 0},
      {":", {}, 0},
      // Rules: a file of their name is not waited on.
      {"XYZ-3", zones, 3 * 3600},
      {"XYZ-3", {}, 3 * 3600},
      {"<+0530>-5:30", zones, 5 * 3600 + 30 * 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OffsetAfterSettling(c.tz, c.tzdir), c.offset)
        << "TZ=" << c.tz.value_or("(unset)") << " TZDIR=" << c.tzdir.value_or("(unset)");
  }
}

TEST_F(LocalTimeZoneTest, ZoneIsTheLibrarysOwnWhereTheLibraryWouldNotWait) {
  // The machine's zones where it has them; where it has none, both fall
  // back alike.
  const std::optional<std::string> values[] = {
      std::nullopt,
      "",
      ":",
      "UTC",
      ":UTC",
      "Europe/Paris",
      ":America/New_York",
      "EST5EDT",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "No/Such/Zone",
      dir / "odd",
      dir / "text",
  };
  for (const auto& tz : values) {
    for (const std::time_t moment : {Winter, Summer}) {
      EXPECT_EQ(OffsetAfter({.tz = tz, .moment = moment}),
                OffsetAfter({.tz = tz, .settle = false, .moment = moment}))
          << "TZ=" << tz.value_or("(unset)") << " at " << moment;
    }
  }
}

TEST_F(LocalTimeZoneTest, LocalTimesAskedLaterReadNothing) {
  // Once settled, the zone file can become a FIFO, or go: nothing waits,
  // and the zone stays the one read.
  const std::string odd = dir / "odd", fifo = dir / "fifo", far = dir / "zones/Far/Odd";
  EXPECT_EQ(OffsetAfterSettling(odd, {}, [&] { rename(fifo.c_str(), odd.c_str()); }), OddOffset);
  EXPECT_EQ(OffsetAfterSettling("Far/Odd", dir / "zones", [&] { unlink(far.c_str()); }), OddOffset);
}

TEST_F(LocalTimeZoneTest, SettlingAgainReadsTheNewZone) {
  // The second zone file is held at the descriptor the first one had.
  dir.MakeFile("east", ZoneFileText(3 * 3600, "EST"));
  const std::string east = dir / "east";
  EXPECT_EQ(OffsetAfterSettling(dir / "odd", {},
                                [&] {
                                  const std::time_t moment = 0;
                                  std::tm local{};
                                  localtime_r(&moment, &local);
                                  setenv("TZ", east.c_str(), 1);
                                  SettleLocalTimeZone();
                                }),
            3 * 3600);
}

}  // namespace
}  // namespace volka::gnulinux
