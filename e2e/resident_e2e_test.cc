// A real sampling session: SAMPLE leaves a resident copy behind, and later
// runs talk to it over the socket in their own runtime directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/raw_request.h"
#include "e2e/resident_fixture.h"
#include "test_support/resident_session.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;

// Waits until the copy's report, asked for on the wire and made in a
// directory of the test's own, shows `lines`: the copy has sampled.
void WaitForReport(const std::string& socketPath, const std::string& dir,
                   const std::vector<std::string>& lines) {
  mkdir(dir.c_str(), 0700);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::string shown;
  for (;;) {
    const Exchange got = AskToTheEnd(socketPath, RequestFor(1), fd, 8s);
    shown = got.outcome == Outcome::Answered ? got.console : Describe(got);
    if (shown == Report(lines, "\n")) break;
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the last report: " << shown;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  close(fd);
}

// The console's lines as the DOS screen shows them: CP437, one row each.
std::vector<std::string> Rows(const std::string& console) {
  std::vector<std::string> rows;
  std::string row;
  for (std::size_t at = 0; at < console.size(); ++at) {
    if (console.compare(at, 2, "\xC3\xA9") == 0) {
      row += '\x82';
      ++at;
    } else if (console.compare(at, 2, "\xC3\x9F") == 0) {
      row += '\xE1';
      ++at;
    } else if (console[at] == '\n') {
      rows.push_back(row);
      row.clear();
    } else {
      row += console[at];
    }
  }
  if (!row.empty()) rows.push_back(row + " (no line end)");
  return rows;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The session that the DOS edition shows alike on the DOS PCs, from the
// same table, with expanded memory and with a swap file.
TEST_F(ResidentTest, WholeSessionAsOnDos) {
  for (const bool ems : {true, false}) {
    const std::string area = ems ? "EMS" : "a swap file";
    WriteFile(ProfilePath(), Machine(ems));
    WriteFile(Cwd("VOLKA.RPT"), "the one before\r\n");
    std::string backup = "the one before\r\n";
    for (const ResidentStep& step : WholeSession(ems ? EmsSwapRows() : FileSwapRows("C:\\~VOLKA.TMP"))) {
      const RunResult run = RunVolka(Words(step.line));
      EXPECT_EQ(WithoutTimes(Rows(run.err)), step.screen) << area << ": " << step.line;
      EXPECT_EQ(run.exitCode, step.exitCode) << area << ": " << step.line;
      EXPECT_EQ(run.out, "") << area << ": " << step.line;
      if (step.writesReport) {
        std::string report;
        for (const std::string& row : step.screen) report += row + "\r\n";
        EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), report) << area;
        EXPECT_EQ(ReadFile(Cwd("VOLKA.BAK")), backup) << area;
        backup = report;
      }
      if (step.removes) {
        EXPECT_TRUE(WaitUntil([&] { return CopiesOfThisTest().empty(); }, 3s)) << area;
      }
    }
    EXPECT_FALSE(FileExists(SwapFile())) << area;
  }
  WriteFile(ProfilePath(), Machine(false));
  Options options;
  options.env = {"TMP=C:\\NOSUCH"};
  for (const ResidentStep& step : MissingSwapDirectory()) {
    const RunResult run = RunVolka(Words(step.line), options);
    EXPECT_EQ(Rows(run.err), step.screen) << "TMP=C:\\NOSUCH: " << step.line;
    EXPECT_EQ(run.exitCode, step.exitCode) << "TMP=C:\\NOSUCH: " << step.line;
  }
}

TEST_F(ResidentTest, SampleInstallsACopyThatReportsToTheRequester) {
  const RunResult sample = RunVolka(Sample);
  EXPECT_EQ(sample.exitCode, 0);
  EXPECT_EQ(sample.err, EmsSettings);
  EXPECT_EQ(sample.out, "");

  const RunResult status = RunVolka({"STATUS"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_TRUE(status.err.starts_with(EmsSettings)) << status.err;
  EXPECT_NE(status.err.find("\nInstall time       : "), std::string::npos) << status.err;
  EXPECT_NE(status.err.find("\nCurrent time       : "), std::string::npos) << status.err;

  WaitForReport(SocketPath(), Root("asked"), SampledLines);
  WriteFile(Cwd("VOLKA.RPT"), "the one before");
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 0);
  // 310h read 00h at a single sample and FFh at all others: not free.
  EXPECT_EQ(report.err, Report(SampledLines, "\n"));
  EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), Report(SampledLines, "\r\n"));
  EXPECT_EQ(ReadFile(Cwd("VOLKA.BAK")), "the one before");

  EXPECT_EQ(RunVolka({"REPORT"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Cwd("VOLKA.BAK")), Report(SampledLines, "\r\n"));
}

// Report after report, as a script asks for them: each one whole, never
// one cut short by a fault, however the requester's last replies and the
// copy's hang-up cross.
TEST_F(ResidentTest, ReportAfterReportEachComesWhole) {
  const RunResult sample = RunVolka({"M2", "SAMPLE", "1", "0", "1023"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  std::vector<std::string> lines;
  for (int port = 0; port < 0x3FF; ++port) {
    lines.push_back(ReportLine(port, port == 0x30F || port == 0x310 ? UsedVerdict : FreeVerdict));
  }
  WaitForReport(SocketPath(), Root("asked"), lines);
  int cut = 0;
  std::string first;
  for (int run = 0; run < 200; ++run) {
    const RunResult report = RunVolka({"REPORT"});
    if (report.exitCode == 0 && report.err == Report(lines, "\n") &&
        ReadFile(Cwd("VOLKA.RPT")) == Report(lines, "\r\n")) {
      continue;
    }
    if (cut++ == 0) {
      first = "run " + std::to_string(run) + " ended " + std::to_string(report.exitCode) +
              ", its console ending: " +
              report.err.substr(report.err.size() - std::min<std::size_t>(report.err.size(), 120));
    }
  }
  EXPECT_EQ(cut, 0) << "the first: " << first;
}

TEST_F(ResidentTest, ResetClearsTheResults) {
  // 36 ticks: the first sample comes about two seconds after installing,
  // and the next two seconds later.
  const RunResult sample = RunVolka({"M2", "SAMPLE", "36", "$30E", "4"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  WaitForReport(SocketPath(), Root("asked"), SampledLines);
  ASSERT_EQ(RunVolka({"REPORT"}).err, Report(SampledLines, "\n"));

  const RunResult reset = RunVolka({"RESET"});
  EXPECT_EQ(reset.exitCode, 0);
  EXPECT_EQ(reset.err, "....Reset done!\n");
  const RunResult report = RunVolka({"REPORT"});
  EXPECT_EQ(report.exitCode, 0);
  const std::vector<std::string> untested = {
      ReportLine(0x30E, Untested), ReportLine(0x30F, Untested), ReportLine(0x310, Untested),
      ReportLine(0x311, Untested)};
  EXPECT_EQ(report.err, Report(untested, "\n"));
  EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), Report(untested, "\r\n"));
}

TEST_F(ResidentTest, SecondSampleFindsTheFirstCopy) {
  ASSERT_EQ(RunVolka(Sample).exitCode, 0);
  const auto pid = ResidentPid();
  const RunResult again = RunVolka(Sample);
  EXPECT_EQ(again.exitCode, 14);
  EXPECT_EQ(again.err, ErrorLine("Program already installed"));
  EXPECT_EQ(ResidentPid(), pid);
}

TEST_F(ResidentTest, TwoSamplesAtTheSameMomentInstallOneCopy) {
  for (int round = 0; round < 3; ++round) {
    const Process first = Start(Sample);
    const Process second = Start(Sample);
    const std::multiset<int> endings = {Finish(first).exitCode, Finish(second).exitCode};
    EXPECT_EQ(endings, (std::multiset<int>{0, 14})) << "round " << round;
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid);
    kill(*pid, SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  }
}

// SAMPLE from a context that closed standard input, output or error (a
// service manager, `volka SAMPLE ... <&- >&- 2>&-`): the streams that are
// closed are /dev/null to it, so the copy's own descriptors never land on
// them, and the copy installs and answers.
TEST_F(ResidentTest, SampleWithClosedStandardStreamsInstallsAndAnswers) {
  const struct {
    const char* closed;
    int streams;
  } cases[] = {{"input", 1}, {"output", 2}, {"error", 4}, {"input and output", 3}, {"all three", 7}};
  for (const auto& c : cases) {
    Options closing;
    closing.closedStreams = c.streams;
    const RunResult sample = Finish(Start(Sample, closing));
    EXPECT_EQ(sample.exitCode, 0) << c.closed << " closed: " << sample.err;
    const RunResult status = RunVolka({"STATUS"});
    EXPECT_EQ(status.exitCode, 0) << c.closed << " closed: " << status.err;
    EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0) << c.closed << " closed";
  }
}

TEST_F(ResidentTest, UnloadRemovesTheCopy) {
  ASSERT_EQ(RunVolka(Sample).exitCode, 0);
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);

  const RunResult unload = RunVolka({"UNLOAD"});
  EXPECT_EQ(unload.exitCode, 0);
  EXPECT_EQ(unload.err, "Uninstalling Z&O Volkaport...\n");
  // The copy went during the request: the runs that follow at once find
  // nobody, and its socket is gone before UNLOAD ended.
  EXPECT_FALSE(FileExists(SocketPath()));
  const Process report = Start({"REPORT"});
  const Process unloadAgain = Start({"UNLOAD"});
  const RunResult reported = Finish(report), unloadedAgain = Finish(unloadAgain);
  EXPECT_EQ(reported.exitCode, 17);
  EXPECT_EQ(unloadedAgain.exitCode, 16);
  const std::string nobody = ErrorLine("Nonsense, for program is not in memory");
  EXPECT_EQ(reported.err, nobody);
  EXPECT_EQ(unloadedAgain.err, nobody);

  EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
}

// What a script does: UNLOAD, then SAMPLE at once, again and again. The
// old copy is still ending when SAMPLE asks; SAMPLE waits for it to be
// gone, then installs, and never shows its settings to fail.
TEST_F(ResidentTest, SampleRightAfterUnloadInstallsAnewEveryTime) {
  ASSERT_EQ(RunVolka(Sample).exitCode, 0);
  for (int round = 0; round < 8; ++round) {
    const auto before = ResidentPid();
    ASSERT_TRUE(before) << "round " << round;
    const RunResult unload = RunVolka({"UNLOAD"});
    EXPECT_EQ(unload.exitCode, 0) << "round " << round;
    const RunResult sample = RunVolka(Sample);
    EXPECT_EQ(sample.exitCode, 0) << "round " << round << ": " << sample.err;
    EXPECT_EQ(sample.err, EmsSettings) << "round " << round;
    // Its socket went first; its process ends a moment later.
    EXPECT_TRUE(WaitUntil([&] { return Gone(*before); }, 3s)) << "round " << round;
    const RunResult status = RunVolka({"STATUS"});
    EXPECT_EQ(status.exitCode, 0) << "round " << round;
    EXPECT_TRUE(status.err.starts_with(EmsSettings)) << "round " << round;
    EXPECT_NE(ResidentPid(), before) << "round " << round;
  }
  // The other commands find the copy that is ending gone, as before.
  ASSERT_EQ(RunVolka({"UNLOAD"}).exitCode, 0);
  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 17);
  EXPECT_TRUE(WaitUntil([&] { return CopiesOfThisTest().empty(); }, 3s));
}

TEST_F(ResidentTest, KilledCopyDoesNotStopTheNextSample) {
  ASSERT_EQ(RunVolka(Sample).exitCode, 0);
  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  kill(*pid, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  ASSERT_TRUE(FileExists(SocketPath()));  // left behind

  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 17);
  const RunResult sample = RunVolka(Sample);
  EXPECT_EQ(sample.exitCode, 0);
  EXPECT_EQ(sample.err, EmsSettings);
  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 0);
}

TEST_F(ResidentTest, WithoutEmsTheImageLivesInASwapFileOnDriveC) {
  WriteFile(ProfilePath(), Machine(false));
  const RunResult sample = RunVolka(Sample);
  ASSERT_EQ(sample.exitCode, 0);
  EXPECT_EQ(sample.err, Settings("C:\\~VOLKA.TMP file\n" + Warning));
  struct stat info {};
  ASSERT_EQ(lstat(SwapFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_GT(info.st_size, 2048);  // the per-port table at least

  // Deleted behind the copy's back, it is there again after the next sleep.
  unlink(SwapFile().c_str());
  EXPECT_TRUE(WaitUntil([&] { return FileExists(SwapFile()); }, 5s));

  const auto pid = ResidentPid();
  ASSERT_TRUE(pid);
  EXPECT_EQ(RunVolka({"UNLOAD"}).exitCode, 0);
  EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s));
  EXPECT_FALSE(FileExists(SwapFile()));
}

TEST_F(ResidentTest, StopSignalsEndTheCopyCleanly) {
  WriteFile(ProfilePath(), Machine(false));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(RunVolka(Sample).exitCode, 0) << signal;
    const auto pid = ResidentPid();
    ASSERT_TRUE(pid) << signal;
    ASSERT_TRUE(FileExists(SwapFile())) << signal;
    kill(*pid, signal);
    EXPECT_TRUE(WaitUntil([&] { return Gone(*pid); }, 3s)) << signal;
    EXPECT_FALSE(FileExists(SwapFile())) << signal;
    EXPECT_FALSE(FileExists(SocketPath())) << signal;
  }
}

TEST_F(ResidentTest, SwapDirectoryThatDoesNotExistLeavesNothingResident) {
  WriteFile(ProfilePath(), Machine(false));
  Options options;
  options.env = {"TMP=C:\\NOSUCH"};
  const RunResult sample = RunVolka(Sample, options);
  EXPECT_EQ(sample.err, Settings("C:\\NOSUCH\\~VOLKA.TMP file\n" + Warning) +
                            ErrorLine("Error #3 at address $0000003C"));
  EXPECT_NE(sample.exitCode, 0);
  EXPECT_FALSE(FileExists(SocketPath()));
  EXPECT_EQ(RunVolka({"STATUS"}).exitCode, 17);
}

TEST_F(ResidentTest, FailedReportKeepsTheCopyAndItsResults) {
  // Directories where the report cannot be created, for root as well.
  struct Place {
    const char* what;
    std::function<bool(Options&)> make;  // false: not available here
  };
  const Place places[] = {
      {"a directory without write permission",
       [&](Options& options) {
         options.cwd = Root("locked");
         return geteuid() != 0 && mkdir(options.cwd.c_str(), 0555) == 0;
       }},
      {"a read-only file system",
       [&](Options& options) {
         options.cwd = Root("readonly");
         if (mkdir(options.cwd.c_str(), 0755) != 0 ||
             mount("tmpfs", options.cwd.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
           return false;
         }
         mounted = options.cwd;
         return true;
       }},
      {"a directory that has been removed",
       [&](Options& options) {
         options.cwd = Root("removed");
         options.removeCwd = true;
         return mkdir(options.cwd.c_str(), 0755) == 0;
       }},
  };
  const RunResult sample = RunVolka(Sample);
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  WaitForReport(SocketPath(), Root("asked"), SampledLines);
  for (const Place& place : places) {
    Options options;
    if (!place.make(options)) continue;
    const RunResult report = RunVolka({"REPORT"}, options);
    EXPECT_NE(report.exitCode, 0) << place.what;
    EXPECT_TRUE(report.err.starts_with("Z&O Volkaport: Error #")) << place.what << report.err;
    EXPECT_TRUE(report.err.ends_with(" at address $0000003C!\n")) << place.what << report.err;

    const RunResult status = RunVolka({"STATUS"});
    EXPECT_EQ(status.exitCode, 0) << place.what;
    EXPECT_TRUE(status.err.starts_with(EmsSettings)) << place.what;
    const RunResult again = RunVolka({"REPORT"});
    EXPECT_EQ(again.exitCode, 0) << place.what;
    EXPECT_EQ(again.err, Report(SampledLines, "\n")) << place.what;
  }
}

}  // namespace
}  // namespace volka::e2e
