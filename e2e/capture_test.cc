// volka-capture end to end on the machines volka simulates: what
// VOLKA_MACHINE names is what it captures, so a capture can be tried and
// tested anywhere, and what it writes replays the machine it read.
#include <set>
#include <sstream>
#include <string>

#include "e2e/volka_runner.h"

namespace volka::e2e {
namespace {

// The profile without its header of comments.
std::string Body(const std::string& profile) {
  std::istringstream in(profile);
  std::string body;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with('#') && !line.empty()) body += line + "\n";
  }
  return body;
}

// The ports of the profile's `cycle` lines: what the capture saw change,
// which a replay need not read as the machine did.
std::set<int> CyclePorts(const std::string& profile) {
  std::istringstream in(profile);
  std::set<int> ports;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("cycle ")) continue;
    std::istringstream words(line.substr(6));
    std::string range;
    words >> range;
    const std::size_t dash = range.find('-');
    const int first = std::stoi(range.substr(0, dash), nullptr, 16);
    const int last =
        dash == std::string::npos ? first : std::stoi(range.substr(dash + 1), nullptr, 16);
    for (int port = first; port <= last; ++port) ports.insert(port);
  }
  return ports;
}

class CaptureTest : public VolkaTest {
 protected:
  RunResult Capture(const std::string& selector, const std::vector<std::string>& arguments) {
    binary = VOLKA_CAPTURE_BINARY;
    volkaMachine = selector;
    RunResult run = Run(arguments);
    binary = VOLKA_BINARY;
    return run;
  }
  RunResult Survey(const std::string& selector) {
    volkaMachine = selector;
    return Run({"M2", "0", "1023"});
  }
};

TEST_F(CaptureTest, ACaptureOfTheReferencePcReplaysEveryPortThatHeldStill) {
  const RunResult capture = Capture("pc", {"0", "1024"});
  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  EXPECT_EQ(capture.err, "");
  const std::string header = "\n# Machine: simulated by volka, VOLKA_MACHINE=pc (no real port read)\n";
  EXPECT_NE(capture.out.find(header), std::string::npos) << capture.out;
  const std::string file = Root("pc.profile");
  WriteFile(file, capture.out);

  const std::set<int> changing = CyclePorts(capture.out);
  EXPECT_TRUE(changing.contains(0x3DA)) << "the VGA status toggles on the reference PC";
  const RunResult onThePc = Survey("pc"), onTheCapture = Survey(file);
  ASSERT_EQ(onThePc.exitCode, 0);
  ASSERT_EQ(onTheCapture.exitCode, 0) << onTheCapture.err;
  std::istringstream pc(onThePc.out), replayed(onTheCapture.out);
  std::string expected, got;
  int port = 0, compared = 0;
  for (; std::getline(pc, expected) && std::getline(replayed, got); ++port) {
    if (changing.contains(port) || changing.contains(port + 1)) continue;
    EXPECT_EQ(got, expected) << "port " << port;
    ++compared;
  }
  EXPECT_EQ(port, 1023);
  EXPECT_GT(compared, 1000);
}

// Each cycle the capture wrote holds as many reads as it made, so a capture
// of a capture, read the same way, is the same profile.
TEST_F(CaptureTest, AProfileOfAProfileIsTheSameProfile) {
  const RunResult first = Capture("pc", {"--reads", "4", "0x200", "512"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  WriteFile(Root("first.profile"), first.out);
  const RunResult second = Capture(Root("first.profile"), {"--reads", "4", "0x200", "512"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(Body(second.out), Body(first.out));
  EXPECT_NE(Body(first.out).find("\nport 300 22\n"), std::string::npos) << first.out;
  EXPECT_NE(Body(first.out).find("\ncycle 201 "), std::string::npos) << first.out;
}

// A capture of a few ports says nothing of the rest of the bus: it does not
// make the value most of them read the bus's, it says which ports it read,
// and a survey that reaches past them is told so, once, on the console,
// before its lines; a survey inside them is as on the machine.
TEST_F(CaptureTest, ASmallCaptureReplayedOutsideItsPortsSaysSo) {
  const RunResult capture = Capture("pc", {"--reads", "16", "0x3F8", "8"});
  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  const std::string body = Body(capture.out);
  EXPECT_TRUE(body.starts_with("floating FF\n")) << body;
  EXPECT_NE(body.find("\ncaptured 3F8-400\n"), std::string::npos) << body;
  const std::string file = Root("com1.profile");
  WriteFile(file, capture.out);

  volkaMachine = file;
  const RunResult free = Run({"FREE"});
  EXPECT_EQ(free.exitCode, 0) << free.err;
  const std::string note = "volka: VOLKA_MACHINE=" + file +
                           ": the capture read 03F8h..0400h only; port 0200h and the others "
                           "outside it read what the profile guesses, not what the machine read\n";
  EXPECT_EQ(free.err, note);
  EXPECT_TRUE(free.out.starts_with("I/O port $0200 is probably free ($FFFF)\n")) << free.out;

  const RunResult inside = Run({"M2", "$3F8", "8"});
  volkaMachine = "pc";
  const RunResult onThePc = Run({"M2", "$3F8", "8"});
  EXPECT_EQ(inside.err, "");
  EXPECT_EQ(inside.out, onThePc.out);
}

TEST_F(CaptureTest, AMachineThatCannotBeLoadedIsSaidInWordsAndNothingIsWritten) {
  UseProfile("");
  const RunResult empty = Capture("", {});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "volka-capture: VOLKA_MACHINE=" + Root("machine.profile") +
                           ": no port, cycle or floating line: it describes no machine\n");
  const RunResult missing = Capture(Root("missing.profile"), {});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "volka-capture: VOLKA_MACHINE=" + Root("missing.profile") +
                             ": No such file or directory\n");
}

TEST_F(CaptureTest, HelpOnStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    binary = VOLKA_CAPTURE_BINARY;
    const RunResult help = Run({option}, StdOut::Piped);
    EXPECT_EQ(help.exitCode, 0) << option;
    EXPECT_TRUE(help.out.starts_with("usage: volka-capture [--reads N] [FIRST [COUNT]]\n"))
        << option;
    EXPECT_EQ(help.err, "") << option;
  }
}

}  // namespace
}  // namespace volka::e2e
