// volka-capture as a whole, on a host whose ports are simulated: what it
// says, when, and what it writes.
#include "capture/run_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "capture/capture_options.h"
#include "platform/linux/machine/profile_reader.h"
#include "platform/linux/machine/simulated_ports.h"
#include "platform/linux/system/version.h"

namespace volka::capture {
namespace {

// Everything the run does, in order: "err: text", "out: text", "read PORT".
class FakeHost final : public CaptureHost, public gnulinux::PortBackend {
 public:
  std::string MachineProblem() override { return machineProblem; }
  // The host is its own port backend, so reads and messages land in one event list and their order
  // can be compared.
  gnulinux::PortBackend& Ports() override { return *this; }
  CaptureContext Describe() override { return {"2026-05-01 10:00:00 UTC", "Linux", "QEMU"}; }
  bool ErrorIsTerminal() override { return terminal; }
  void Error(std::string_view text) override { events.push_back("err: " + std::string(text)); }
  int Output(std::string_view text) override {
    // A refused write leaves no event, so an "out: " entry means the text was accepted.
    if (outputError != 0) return outputError;
    events.push_back("out: " + std::string(text));
    return 0;
  }

  // A failing port throws before it is recorded; only reads that succeed appear, with the port in
  // decimal (0x3F8 as 1016).
  std::uint8_t In(std::uint16_t port) override {
    if (readFault && port == readFault->location) throw *readFault;
    events.push_back("read " + std::to_string(port));
    return ports_.In(port);
  }
  // Adds no event when access is granted, so the first event of a run is a message or a read.
  void EnsureAccess() override {
    if (accessFault) throw *accessFault;
  }

  bool terminal = false;
  std::string machineProblem;
  // The errno Output returns; 0 lets writes succeed.
  int outputError = 0;
  // Each fault is thrown only when set; readFault strikes just at the port in its location.
  std::optional<Fault> accessFault, readFault;
  std::vector<std::string> events;

 private:
  // Port 3F8h answers 00 and the other ports float at FF, which is what the profile in the first
  // test must show.
  gnulinux::SimulatedPorts ports_{gnulinux::PortSpace{0xFF, true, {{0x3F8, 0x3F8, {0x00}}}}};
};

TEST(RunCaptureTest, TheProfileGoesToStandardOutputAfterTheLastRead) {
  FakeHost host;
  ASSERT_EQ(RunCapture({"$3F8", "8", "--reads", "2"}, host), CaptureExit::Done);
  // 03F8h..03FFh is 8 ports and 0400h makes 9; two reads of each plus the single write give 19
  // events.
  ASSERT_EQ(host.events.size(), 2u * 9 + 1) << "8 ports and 0400h twice each, one write";
  EXPECT_EQ(host.events.front(), "read 1016");
  // The last event is the write, so the one before it is the final read: 1024 is 0400h, the extra
  // port after the range.
  EXPECT_EQ(host.events[host.events.size() - 2], "read 1024");
  const std::string& out = host.events.back();
  ASSERT_TRUE(out.starts_with("out: # ")) << out;
  EXPECT_NE(out.find("Ports 03F8h..03FFh and 0400h, each read 2 times"), std::string::npos);
  // Of all the ports read, only 3F8h differs from the floating value, so it alone gets a port
  // line.
  EXPECT_TRUE(out.ends_with("\nfloating FF\nalias off\ncaptured 3F8-400\nport 3F8 00\n")) << out;
  // Drops the five characters of "out: " and feeds the rest to the profile reader, which shows
  // that what capture writes can be loaded again as the same definition.
  const auto profile = gnulinux::ReadProfile(out.substr(5), "/", gnulinux::DosPersonality{});
  EXPECT_EQ(profile.ports.definitions, (std::vector<gnulinux::PortDefinition>{{0x3F8, 0x3F8, {0}}}));
}

TEST(RunCaptureTest, ATerminalIsToldWhatWillBeReadBeforeTheFirstRead) {
  FakeHost host;
  host.terminal = true;
  ASSERT_EQ(RunCapture({"--reads=3", "$300", "$20"}, host), CaptureExit::Done);
  const std::string& notice = host.events.front();
  // 0x300 + 0x20 - 1 is 0x31F. The range stops short of 03FFh, so the notice names no extra port.
  EXPECT_TRUE(notice.starts_with("err: volka-capture: reading ports 0300h..031Fh, 3 times each.\n"))
      << notice;
  EXPECT_NE(notice.find("change state when they are read"), std::string::npos) << notice;
  // 768 is 0300h. Being the second event, it proves the notice came before any read.
  EXPECT_EQ(host.events[1], "read 768");

  // The terminal flag stays false here, so the first event is already a read.
  FakeHost piped;
  ASSERT_EQ(RunCapture({"$300", "$20"}, piped), CaptureExit::Done);
  EXPECT_EQ(piped.events.front(), "read 768") << "no notice where no one reads it";
}

TEST(RunCaptureTest, PortFaultsAreSaidInWordsAndNothingIsWritten) {
  // The line is only the start of the expected message, since the advice after it comes from the
  // shared fault words.
  struct Case {
    const char* what;
    std::optional<Fault> accessFault, readFault;
    const char* line;
  };
  // The access faults carry location 0, yet their messages must name 0200h, the first port of the
  // default range. The read fault must name its own location, 02A0h, instead.
  const Case cases[] = {
      {"no privilege", Fault{FaultNumber::AccessDenied, 0}, std::nullopt,
       "volka-capture: cannot read port 0200h: access denied. Reading ports needs root"},
      {"no port I/O", Fault{FaultNumber::NotOffered, 0}, std::nullopt,
       "volka-capture: cannot read port 0200h: this system offers no port I/O"},
      {"a read that fails midway", std::nullopt, Fault{FaultNumber::NotOffered, 0x2A0},
       "volka-capture: cannot read port 02A0h: this system offers no port I/O"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // With a terminal the notice would be printed if it could be, so its absence in the access
    // cases means something.
    host.terminal = true;
    host.accessFault = c.accessFault;
    host.readFault = c.readFault;
    EXPECT_EQ(RunCapture({}, host), CaptureExit::Failed) << c.what;
    ASSERT_FALSE(host.events.empty()) << c.what;
    EXPECT_TRUE(host.events.back().starts_with(std::string("err: ") + c.line))
        << host.events.back();
    // In the third case ports below 02A0h have already been read, and still no partial profile may
    // come out.
    for (const auto& event : host.events) EXPECT_FALSE(event.starts_with("out: ")) << c.what;
    if (c.accessFault) {
      // The one event is the error line itself. A read fault is left out of this check because the
      // notice and earlier reads precede it.
      EXPECT_EQ(host.events.size(), 1u) << c.what << ": no notice, no read, without access";
    }
  }
}

TEST(RunCaptureTest, AProfileThatCannotBeWrittenIsAFailure) {
  FakeHost host;
  // The reads still succeed; only the write at the end fails, and its errno must reach the error
  // line in words.
  host.outputError = ENOSPC;
  EXPECT_EQ(RunCapture({"$3F8", "1"}, host), CaptureExit::Failed);
  EXPECT_EQ(host.events.back(),
            "err: volka-capture: cannot write the profile: No space left on device\n");
}

TEST(RunCaptureTest, HelpVersionAndUsageReadNoPort) {
  FakeHost help, version, usage;
  EXPECT_EQ(RunCapture({"--help"}, help), CaptureExit::Done);
  // Comparing the whole event list also proves that no port was read and nothing else was printed.
  EXPECT_EQ(help.events, (std::vector<std::string>{"out: " + std::string(CaptureHelp)}));
  EXPECT_EQ(RunCapture({"--version"}, version), CaptureExit::Done);
  EXPECT_EQ(version.events, (std::vector<std::string>{std::string("out: volka-capture ") +
                                                      gnulinux::PackageVersion + "\n"}));
  // Set so that a notice would show up in the events if a rejected command line got that far.
  usage.terminal = true;
  // Two ports from 03FFh would end at 0400h. That port is read as an extra after a full range but
  // cannot be asked for.
  EXPECT_EQ(RunCapture({"$3FF", "2"}, usage), CaptureExit::Usage);
  EXPECT_EQ(usage.events,
            (std::vector<std::string>{"err: volka-capture: COUNT 2: the range passes 03FFh\n"
                                      "Try 'volka-capture --help'.\n"}));
}

// A machine that VOLKA_MACHINE names and that could not be loaded is said
// as volka says it, and nothing is read; the help needs no machine.
TEST(RunCaptureTest, AMachineThatCouldNotBeLoadedIsRefusedBeforeAnyRead) {
  const std::string problem = "VOLKA_MACHINE=my.profile: line 12: 'zz' is not a byte";
  FakeHost host, help;
  host.terminal = true;
  // Both hosts get the same broken machine, so the differing results come from the arguments
  // alone.
  host.machineProblem = help.machineProblem = problem;
  EXPECT_EQ(RunCapture({"$3F8", "8"}, host), CaptureExit::Failed);
  // A single event although a terminal is attached: the refusal comes before the notice as well as
  // before the reads.
  EXPECT_EQ(host.events, (std::vector<std::string>{"err: volka-capture: " + problem + "\n"}));
  EXPECT_EQ(RunCapture({"-h"}, help), CaptureExit::Done);
  EXPECT_EQ(help.events, (std::vector<std::string>{"out: " + std::string(CaptureHelp)}));
}

}  // namespace
}  // namespace volka::capture
