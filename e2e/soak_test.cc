// A resident copy under load: it samples 1023 ports at every tick while
// eight requesters send STATUS, REPORT and RESET on the socket and do the
// copy's work, a few real STATUS runs come in between, and other clients
// send garbage, requests with descriptors attached, broken replies, or
// nothing.
// VOLKA_SOAK_REQUESTS sets the number of well-formed requests (the long
// form is 2000; the default keeps the normal test run short).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "e2e/raw_request.h"
#include "e2e/resident_fixture.h"

namespace volka::e2e {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
constexpr bool Sanitized = __has_feature(address_sanitizer);
#else
constexpr bool Sanitized = false;
#endif

constexpr int DefaultRequests = 800;
constexpr int Requesters = 8;
constexpr int Ports = 1023;     // SAMPLE 1 0 1023: ports 0000h..03FEh
constexpr auto Patience = 10s;  // for one answer, however busy the copy is

// Devices whose registers never read FFh, a port that reads FFh beside one
// that does not, and a port that reads 00h at every third read. Method 0
// reads each port and the one above it: a port is free when both read FFh.
constexpr const char* SoakMachine =
    "floating ff\n"
    "port 60 9c\n"
    "cycle 61 20 30\n"
    "port 220-22f 00\n"
    "port 300-31f 00\n"
    "port 378 ff\n"
    "port 379 7f\n"
    "cycle 3da 00 09\n"
    "cycle 3f0 ff ff 00\n";

enum class Verdict { Free, Used, Either };

Verdict Expected(int port) {
  const auto device = [](int p) {
    return p == 0x60 || p == 0x61 || (p >= 0x220 && p <= 0x22F) || (p >= 0x300 && p <= 0x31F) ||
           p == 0x379 || p == 0x3DA;
  };
  if (device(port) || device(port + 1)) return Verdict::Used;
  // 3F0h reads 00h at every third read, as the port above 3EFh and as
  // itself: within any three passes each of the two sees it once.
  if (port == 0x3EF || port == 0x3F0) return Verdict::Either;
  return Verdict::Free;
}

std::string Hex4(int port) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", port);
  return text;
}

// What is wrong with a report, or nothing. Every line is one the machine
// allows; a report comes between sampling passes, so either every port is
// untested (no pass since the last RESET) or none is. `settled`: enough
// passes since the last RESET for every port to show its verdict.
std::string ReportProblem(const std::string& file, bool settled) {
  std::size_t at = 0;
  int untested = 0;
  for (int port = 0; port < Ports; ++port) {
    const std::size_t end = file.find("\r\n", at);
    if (end == std::string::npos) return "ends early, at port " + Hex4(port);
    const std::string line = file.substr(at, end - at);
    at = end + 2;
    const std::string head = "I/O port $" + Hex4(port);
    if (line == head + Untested) {
      ++untested;
      continue;
    }
    const bool used = line == head + UsedVerdict;
    if (!used && line != head + FreeVerdict) return "bad line: " + line;
    const Verdict verdict = Expected(port);
    if (verdict == Verdict::Either && !settled) continue;
    if ((verdict == Verdict::Free) == used) return "wrong verdict: " + line;
  }
  if (at != file.size()) return "more than one line per port";
  if (untested != 0 && untested != Ports) {
    return std::to_string(untested) + " ports untested out of " + std::to_string(Ports);
  }
  if (settled && untested != 0) return "untested after several passes";
  return {};
}

// The settings as a requester gets them on the wire (code page 437: E1h
// is the sharp s, 82h the e acute) and as a real run shows them (UTF-8).
std::string SoakSettings(const char* sharpS, const char* eAcute) {
  return std::string("Z&O Volkaport v1.2") + sharpS +
         " - finds free ISA I/O ports\n\n"
         "TSR Swap area      : EMS memory\n"
         "Sampled I/O range  : [$0000..$03FE]\n"
         "Sampling fr" +
         eAcute + "quency : every 1 tick (one tick is 1/18.2s)\n";
}
const std::string WireSettings = SoakSettings("\xE1", "\x82");
const std::string ShownSettings = SoakSettings("\xC3\x9F", "\xC3\xA9");

bool IsStatus(const std::string& shown, const std::string& settings) {
  if (!shown.starts_with(settings)) return false;
  const std::string times = shown.substr(settings.size());
  const std::string install = "Install time       : ";
  const std::string current = "\nCurrent time       : ";
  return times.size() == install.size() + 8 + current.size() + 8 + 1 &&
         times.starts_with(install) &&
         times.compare(install.size() + 8, current.size(), current) == 0 && times.back() == '\n';
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

int RequestsToSend() {
  const char* value = std::getenv("VOLKA_SOAK_REQUESTS");
  const int requests = value != nullptr ? std::atoi(value) : 0;
  return requests > 0 ? requests : DefaultRequests;
}

// Problems seen by any thread; the first few are kept for the failure message.
class Findings {
 public:
  void Add(const std::string& what) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (++count_ <= 10) text_ += "  " + what + "\n";
  }
  int Count() const { return count_; }
  const std::string& Text() const { return text_; }

 private:
  std::mutex mutex_;
  std::atomic<int> count_ = 0;
  std::string text_;
};

class SoakTest : public ResidentTest {
 protected:
  SoakTest() { WriteFile(ProfilePath(), SoakMachine); }

  int OpenDirectory(const std::string& path) {
    mkdir(path.c_str(), 0700);
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }

  // One well-formed request, its answer and what the copy showed.
  // Command numbers as on the wire: 1 REPORT, 2 RESET, 3 STATUS.
  void Ask(int command, std::mt19937& random, const std::string& dir, int dirFd) {
    const auto word = [&] { return static_cast<std::uint16_t>(random()); };
    const Registers request =
        RequestFor(static_cast<std::uint16_t>(command), word(), word(), word(), word(), word());
    const Exchange got = SendRequest(SocketPath(), request, dirFd, Patience);
    if (got.outcome == Outcome::Closed) {  // cleanly not served
      ++notServed;
      findings.Add("request " + Describe(got));
      return;
    }
    if (got.outcome != Outcome::Answered) {
      ++failed;
      findings.Add("request " + Describe(got));
      return;
    }
    ++answered;
    if (got.answer != ServedAnswer(request)) {
      findings.Add("answer " + Describe(got.answer) + " to " + Describe(request));
    }
    if (got.filesLeftOpen != 0) findings.Add("a file left open: " + Describe(got));
    switch (command) {
      case 1: {
        const std::string file = ReadFile(dir + "/VOLKA.RPT");
        if (const std::string problem = ReportProblem(file, false); !problem.empty()) {
          findings.Add("report: " + problem);
        }
        if (got.console != WithoutCarriageReturns(file)) findings.Add("report shown differs");
        if (file.find(Untested) == std::string::npos) ++reportsWithResults;
        break;
      }
      case 2:
        if (got.console != std::string(Ports, '.') + "Reset done!\n" ||
            got.fileOperations != 0) {
          findings.Add("reset shown: " + got.console.substr(0, 80));
        }
        break;
      case 3:
        if (!IsStatus(got.console, WireSettings) || got.fileOperations != 0) {
          findings.Add("status shown: " + got.console);
        }
        break;
      default: break;
    }
  }

  void Requester(int index, int requests) {
    std::mt19937 random(static_cast<unsigned>(index) + 1);
    const std::string dir = Root("requester." + std::to_string(index));
    const int dirFd = OpenDirectory(dir);
    for (int i = 0; i < requests; ++i) {
      const auto pick = random() % 10;  // 4 STATUS, 4 REPORT, 2 RESET in 10
      Ask(pick < 4 ? 3 : pick < 8 ? 1 : 2, random, dir, dirFd);
    }
    close(dirFd);
  }

  // Messages no requester sends: each must be dropped before the copy does
  // any work for it, or for a request that is not this program's, answered
  // with its own registers. And requesters that break off: the copy gives
  // them up and goes on.
  void Garbler(const std::atomic<bool>& stop) {
    std::mt19937 random(99);
    while (!stop) GarbleOnce(random);
  }

  // One of each kind.
  void GarbleOnce(std::mt19937& random) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int dir = OpenDirectory(Root("garbler"));
    const std::string request = Encode(RequestFor(2));  // a RESET, if it were taken
    struct Kind {
      const char* what;
      std::string bytes;
      std::vector<int> descriptors;
    };
    std::string noise(1 + random() % 40, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    if (noise.size() == 18) noise += 'x';
    Registers foreign = RequestFor(3);
    foreign.dx = 0x1234;
    Registers unknown = RequestFor(static_cast<std::uint16_t>(5 + random() % 0xFFF0));
    const std::string half = request.substr(0, 1 + random() % 17);
    const Kind dropped[] = {
        {"noise", noise, {}},
        {"noise with descriptors", noise, {null, dir}},
        {"half a request", half, {}},
        {"half a request with descriptors", half, {null, dir}},
        {"an empty message", "", {}},
        {"an empty message with descriptors", "", {null, dir}},
        {"a request and a byte more", request + "x", {}},
        {"a request with a console and a directory", request, {null, dir}},
        {"a request with one descriptor", request, {null}},
        {"a request with a directory", request, {dir}},
        {"a request with three descriptors", request, {null, dir, null}},
        {"a request with a read-only descriptor", request, {readOnly}},
        {"another identity's request with a descriptor", Encode(foreign), {null}},
    };
    for (const Kind& kind : dropped) {
      RawConnection connection(SocketPath());
      if (!connection.Send(kind.bytes, kind.descriptors)) continue;  // dropped already
      const Exchange got = connection.Await(3s, dir);
      ++garbage;
      if (got.outcome != Outcome::Closed || got.messages != 0) {
        findings.Add(std::string(kind.what) + ": " + Describe(got));
      }
    }
    for (const Registers& other : {foreign, unknown}) {
      const Exchange got = SendRequest(SocketPath(), other, dir, Patience);
      ++garbage;
      if (got.outcome != Outcome::Answered || got.answer != other || got.messages != 1) {
        findings.Add("not given back: " + Describe(other) + ": " + Describe(got));
      }
    }
    {
      // Replies that are none: given up at the first.
      Manner broken;
      broken.replyInstead = std::string(1 + random() % 12, static_cast<char>(random()));
      if (broken.replyInstead.size() == 7) broken.replyInstead += 'x';
      const Exchange got = SendRequest(SocketPath(), RequestFor(1), dir, Patience, broken);
      ++garbage;
      if (got.outcome != Outcome::Closed || got.fileOperations != 1) {
        findings.Add("a broken reply: " + Describe(got));
      }
    }
    {
      // Descriptors sent along with the replies never reach the copy.
      Manner passing;
      passing.replyDescriptors = {null, dir};
      const Exchange got = SendRequest(SocketPath(), RequestFor(1), dir, Patience, passing);
      ++garbage;
      if (got.outcome != Outcome::Answered && got.outcome != Outcome::Closed) {
        findings.Add("replies with descriptors: " + Describe(got));
      }
    }
    {
      RawConnection hangsUp(SocketPath());  // connects and goes
    }
    {
      RawConnection impatient(SocketPath());  // asks for a report and goes
      impatient.Send(Encode(RequestFor(1)));
      ++garbage;
    }
    close(null);
    close(readOnly);
    close(dir);
  }

  // Clients that connect and send nothing, more at once than a copy may
  // keep waiting: each is dropped, after about a second at the latest.
  void Sleepers(const std::atomic<bool>& stop) {
    while (!stop) {
      std::vector<std::unique_ptr<RawConnection>> idle;
      for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<RawConnection>(SocketPath()));
      const auto since = std::chrono::steady_clock::now();
      for (auto& connection : idle) {
        const Exchange got = connection->Await(3s);
        ++garbage;
        if (got.outcome != Outcome::Closed || got.messages != 0) {
          findings.Add("sleeper " + Describe(got));
        }
      }
      const auto waited = std::chrono::steady_clock::now() - since;
      longestSleeper = std::max<long>(
          longestSleeper, std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
    }
  }

  void RealStatusRuns(const std::atomic<bool>& stop) {
    while (!stop && realRuns < 6) {
      const RunResult status = RunVolka({"STATUS"});
      ++realRuns;
      if (status.exitCode != 0 || !IsStatus(status.err, ShownSettings)) {
        findings.Add("volka STATUS ended " + std::to_string(status.exitCode) + ": " + status.err);
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  Findings findings;
  std::atomic<int> answered = 0, notServed = 0, failed = 0, garbage = 0, realRuns = 0;
  std::atomic<int> reportsWithResults = 0;  // a pass came between a RESET and them
  std::atomic<long> longestSleeper = 0;
};

TEST_F(SoakTest, CopyServesEveryRequestAndKeepsItsResourcesUnderLoad) {
  const int requests = RequestsToSend();
  // In a sanitized build the copy's findings (leaks at its end included)
  // go to a file, since its standard error is /dev/null.
  const std::string sanitizerLog = Root("sanitizer");
  Options options;
  options.env = {"ASAN_OPTIONS=log_path=" + sanitizerLog, "UBSAN_OPTIONS=log_path=" + sanitizerLog};
  const RunResult sample = RunVolka({"SAMPLE", "1", "0", "1023"}, options);
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  const std::vector<pid_t> copies = CopiesOfThisTest();
  ASSERT_EQ(copies.size(), 1u);
  const pid_t pid = copies.front();
  const int fdsAtStart = OpenDescriptors(pid);
  const long rssAtStart = ResidentKilobytes(pid);

  // One request of each kind first, and one of each that fails: what the
  // copy allocates once is not growth.
  std::mt19937 random(0);
  const std::string warmDir = Root("warm");
  const int warmFd = OpenDirectory(warmDir);
  for (const int command : {3, 1, 2}) Ask(command, random, warmDir, warmFd);
  close(warmFd);
  GarbleOnce(random);
  const long rssWarm = ResidentKilobytes(pid);

  const auto began = std::chrono::steady_clock::now();
  std::atomic<bool> stop = false;
  std::vector<std::thread> others;
  others.emplace_back([&] { Garbler(stop); });
  others.emplace_back([&] { Sleepers(stop); });
  others.emplace_back([&] { RealStatusRuns(stop); });
  std::vector<std::thread> requesters;
  for (int i = 0; i < Requesters; ++i) {
    const int share = requests / Requesters + (i < requests % Requesters ? 1 : 0);
    requesters.emplace_back([this, i, share] { Requester(i, share); });
  }
  for (auto& thread : requesters) thread.join();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  stop = true;
  for (auto& thread : others) thread.join();

  // Once the last RESET lies a few passes back, every verdict shows.
  const int finalFd = OpenDirectory(Root("final"));
  std::string lastReport;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Exchange report = SendRequest(SocketPath(), RequestFor(1), finalFd, Patience);
        lastReport = report.outcome != Outcome::Answered
                         ? Describe(report)
                         : ReportProblem(ReadFile(Root("final") + "/VOLKA.RPT"), true);
        return lastReport.empty();
      },
      10s))
      << "the last report: " << lastReport;
  close(finalFd);

  EXPECT_FALSE(Gone(pid));
  // Sleepers still waiting are dropped within a second.
  int fdsAtEnd = -1;
  WaitUntil([&] { return (fdsAtEnd = OpenDescriptors(pid)) <= fdsAtStart; }, 3s);
  const long rssAtEnd = ResidentKilobytes(pid);

  std::cout << "[ soak     ] " << requests << " requests in " << seconds << " s: " << answered
            << " answered, " << notServed << " not served, " << failed << " failed; " << garbage
            << " malformed or idle connections (longest wait for 12 idle: " << longestSleeper
            << " ms); " << realRuns << " volka STATUS runs; " << reportsWithResults
            << " reports with results\n"
            << "[ soak     ] VmRSS " << rssAtStart << " B at start, " << rssWarm
            << " B after one request of each kind, " << rssAtEnd << " B at the end\n"
            << "[ soak     ] descriptors " << fdsAtStart << " at start, " << fdsAtEnd
            << " at the end\n";

  // Ended as a user would end it, it leaves nothing behind.
  kill(pid, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return Gone(pid); }, 5s));
  EXPECT_FALSE(FileExists(SocketPath()));
  for (const auto& entry : std::filesystem::directory_iterator(Root(""))) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("sanitizer"))
        << ReadFile(entry.path());
  }

  EXPECT_EQ(findings.Count(), 0) << findings.Text();
  EXPECT_EQ(answered, requests + 3);
  EXPECT_EQ(notServed, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(realRuns, 0);
  EXPECT_GT(reportsWithResults, 0);  // the timer is not starved by requests
  EXPECT_LT(longestSleeper, 2500);
  EXPECT_EQ(fdsAtEnd, fdsAtStart);
  // AddressSanitizer's allocator keeps freed blocks and allocation stacks
  // for a while, which looks like growth: there the leak check stands in.
  if (!Sanitized) {
    EXPECT_LE(rssAtEnd, rssWarm + 64);  // B: a little slack, no growth
  }
}

}  // namespace
}  // namespace volka::e2e
