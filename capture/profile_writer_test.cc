// The profile writer: read sequences to lines, and every profile back
// through volka's own profile reader and simulated ports.
#include "capture/profile_writer.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/linux/machine/profile_reader.h"
#include "platform/linux/machine/reference_pc.h"
#include "platform/linux/machine/simulated_ports.h"

namespace volka::capture {
namespace {

using gnulinux::MachineProfile;
using gnulinux::PortSpace;
using Reads = std::vector<std::uint8_t>;

// A capture of `first`..`last` in which every port reads FFh, N times,
// except those given.
PortCapture CaptureOf(std::uint16_t first, std::uint16_t last, int reads,
                      const std::map<unsigned, Reads>& given, Reads neighbour = {}) {
  // Ports go into `values` in ascending order from `first`, because `Of` finds a port's reads at
  // index port - first.
  PortCapture capture{first, last, reads, {}, {}};
  for (unsigned port = first; port <= last; ++port) {
    const auto it = given.find(port);
    capture.values.push_back(it != given.end() ? it->second : Reads(reads, 0xFF));
  }
  // The neighbour is filled only when the range reaches 03FFh, which is the form PortCapture
  // describes. With another `last`, a `neighbour` argument is dropped; left empty at 03FFh, it
  // stands for steady FFh.
  if (last == LastIsaPort) capture.neighbour = neighbour.empty() ? Reads(reads, 0xFF) : neighbour;
  return capture;
}

// `count` ports from `first` that read `value` every time, over `more`.
std::map<unsigned, Reads> Steady(unsigned first, unsigned count, int reads, std::uint8_t value,
                                 std::map<unsigned, Reads> more = {}) {
  // try_emplace leaves ports already in `more` alone, so exceptions win over the steady value.
  // Steady(0x2F8, 8, 2, 0x00, {{0x2FA, {0xC1, 0xC1}}}) keeps C1 at 2FAh and puts 00 at the other
  // seven. It also lets one call take another's result as `more`.
  for (unsigned port = first; port < first + count; ++port) more.try_emplace(port, Reads(reads, value));
  return more;
}

TEST(ProfileWriterTest, ReadSequencesBecomeLines) {
  struct Case {
    const char* what;
    PortCapture capture;
    std::vector<std::string> lines;
  };
  // The floating value hangs on run lengths. With 00h at 200h..20Fh and FFh at 210h..21Fh, both
  // count 16; the search starts at FFh and moves only for a strictly greater count, so FFh stays.
  // With 07h and 05h at 16 each, FFh counts 0, 05h is met first and 07h does not beat it. Thirty
  // ports of 00h with a changing one at 20Fh fall into runs of 15 and 14; neither counts, and FFh
  // is left as the default.
  const Case cases[] = {
      {"a bus that reads FFh everywhere needs no port line",
       CaptureOf(0x300, 0x30F, 4, {}),
       {"floating FF", "captured 300-30F"}},
      {"steady registers are ports; equal neighbours share a range",
       CaptureOf(0x378, 0x37F, 3,
                 {{0x378, {0xAA, 0xAA, 0xAA}},
                  {0x379, {0xD9, 0xD9, 0xD9}},
                  {0x37A, {0x00, 0x00, 0x00}},
                  {0x37B, {0x00, 0x00, 0x00}}}),
       {"floating FF", "captured 378-37F", "port 378 AA", "port 379 D9", "port 37A-37B 00"}},
      {"a range is cut where a floating port falls between equal values",
       CaptureOf(0x300, 0x303, 2, {{0x300, {0x01, 0x01}}, {0x302, {0x01, 0x01}}}),
       {"floating FF", "captured 300-303", "port 300 01", "port 302 01"}},
      {"a port that changed keeps every read, in order, even its repeats",
       CaptureOf(0x3D8, 0x3DB, 4, {{0x3DA, {0x00, 0x09, 0x09, 0x00}}}),
       {"floating FF", "captured 3D8-3DB", "cycle 3DA 00 09 09 00"}},
      {"equal cycles of neighbours share a range, unequal ones do not",
       CaptureOf(0x40, 0x43, 2, {{0x40, {1, 2}}, {0x41, {1, 2}}, {0x42, {2, 1}}}),
       {"floating FF", "captured 040-043", "cycle 040-041 01 02", "cycle 042 02 01"}},
      {"a port whose reads change from FFh is a cycle, not floating",
       CaptureOf(0x310, 0x310, 2, {{0x310, {0xFF, 0x52}}}),
       {"floating FF", "captured 310", "cycle 310 FF 52"}},
      {"the value most ports read in runs of 16 neighbours floats, and those get no line",
       CaptureOf(0x200, 0x21F, 2, Steady(0x200, 31, 2, 0x00)),
       {"floating 00", "captured 200-21F", "port 21F FF"}},
      {"a tie with FFh goes to FFh",
       CaptureOf(0x200, 0x21F, 2, Steady(0x200, 16, 2, 0x00)),
       {"floating FF", "captured 200-21F", "port 200-20F 00"}},
      {"a tie without FFh goes to the lowest value",
       CaptureOf(0x200, 0x21F, 2, Steady(0x200, 16, 2, 0x07, Steady(0x210, 16, 2, 0x05))),
       {"floating 05", "captured 200-21F", "port 200-20F 07"}},
      {"fewer than 16 neighbours at one value are no reason to call them empty",
       CaptureOf(0x2F8, 0x2FF, 2, Steady(0x2F8, 8, 2, 0x00, {{0x2FA, {0xC1, 0xC1}}})),
       {"floating FF", "captured 2F8-2FF", "port 2F8-2F9 00", "port 2FA C1", "port 2FB-2FF 00"}},
      {"a port that changed ends a run",
       CaptureOf(0x200, 0x21D, 2, Steady(0x200, 30, 2, 0x00, {{0x20F, {0x00, 0x01}}})),
       {"floating FF", "captured 200-21D", "port 200-20E 00", "cycle 20F 00 01", "port 210-21D 00"}},
      {"cycles do not vote for the floating value",
       CaptureOf(0x200, 0x204, 2, {{0x200, {0, 1}}, {0x201, {0, 1}}, {0x202, {0, 1}}}),
       {"floating FF", "captured 200-204", "cycle 200-202 00 01"}},
      {"one read: nothing can change",
       CaptureOf(0x60, 0x62, 1, {{0x60, {0x9C}}, {0x61, {0x20}}}),
       {"floating FF", "captured 060-062", "port 060 9C", "port 061 20"}},
      {"0400h without 0000h read: no aliasing seen, and 0400h floating needs no line",
       CaptureOf(0x3FE, 0x3FF, 2, {}),
       {"floating FF", "alias off", "captured 3FE-400"}},
      {"0400h steady at another value gets its own line",
       CaptureOf(0x3FE, 0x3FF, 2, {{0x3FF, {0x00, 0x00}}}, {0x55, 0x55}),
       {"floating FF", "alias off", "captured 3FE-400", "port 3FF 00", "port 400 55"}},
      {"0400h changing gets its cycle",
       CaptureOf(0x3FF, 0x3FF, 3, {}, {0x40, 0x2C, 0x40}),
       {"floating FF", "alias off", "captured 3FF-400", "cycle 400 40 2C 40"}},
      {"0400h reading as 0000h does: ten-bit aliasing, the default",
       CaptureOf(0x000, 0x3FF, 2, {{0x000, {0x12, 0x12}}}, {0x12, 0x12}),
       {"floating FF", "captured 000-400", "port 000 12"}},
      {"0400h not reading as 0000h does",
       CaptureOf(0x000, 0x3FF, 2, {{0x000, {0x12, 0x12}}}, {0x13, 0x13}),
       {"floating FF", "alias off", "captured 000-400", "port 000 12", "port 400 13"}},
      {"0000h changing proves no aliasing",
       CaptureOf(0x000, 0x3FF, 2, {{0x000, {0x40, 0x2C}}}, {0x40, 0x2C}),
       {"floating FF", "alias off", "captured 000-400", "cycle 000 40 2C", "cycle 400 40 2C"}},
  };
  for (const Case& c : cases) {
    // Comparing the whole vector checks the order of the lines, and that a floating port or an
    // aliased 0400h added none.
    EXPECT_EQ(ProfileLines(c.capture), c.lines) << c.what;
  }
}

TEST(ProfileWriterTest, TheHeaderIsCommentsThatSayWhatWasCapturedAndWhere) {
  const PortCapture capture = CaptureOf(0x200, 0x3FF, 8, {{0x220, Reads(8, 0)}});
  const std::string text = ProfileText(
      capture, {"2026-05-01 10:00:00 UTC", "Linux 6.1.0 #1 SMP x86_64", "QEMU Standard PC"});
  // The first blank line ends the header, and the + 2 keeps both line ends in it, so what follows
  // starts right at the `floating` line.
  const std::string header = text.substr(0, text.find("\n\n") + 2);
  for (const char* words : {"Ports 0200h..03FFh and 0400h, each read 8 times in a row",
                            "2026-05-01 10:00:00 UTC", "# Kernel: Linux 6.1.0 #1 SMP x86_64\n",
                            "# Machine: QEMU Standard PC\n", "not the device's real"}) {
    EXPECT_NE(header.find(words), std::string::npos) << words << " in\n" << header;
  }
  std::size_t start = 0;
  // `end` is set in the condition, and the loop stops when no line end is left. The header's
  // closing blank line comes through as an empty string, hence the line.empty() below.
  for (std::size_t end; (end = header.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = header.substr(start, end - start);
    EXPECT_TRUE(line.empty() || line[0] == '#') << "not a comment: " << line;
  }
  // Port 220h splits the FFh ports into runs of 32 and 479, both long enough to count, so FFh
  // floats. The range leaves out 0000h, hence `alias off`; 0400h read FFh and gets no line of its
  // own.
  EXPECT_EQ(text.substr(header.size()), "floating FF\nalias off\ncaptured 200-400\nport 220 00\n");
}

MachineProfile ReadBack(const std::string& text) {
  return gnulinux::ReadProfile(text, "/", gnulinux::DosPersonality{});
}

// A DMI string may hold anything; the header must stay comments.
TEST(ProfileWriterTest, LineEndsInTheContextStayInTheComment) {
  // Two ports are too few for a run, so the profile says `floating FF` and only 3F8h needs a line.
  // The `port` and `floating` words in the strings below contradict that, so they would show if
  // they got out of their comments.
  const PortCapture capture = CaptureOf(0x3F8, 0x3F9, 2, {{0x3F8, {0, 0}}});
  const std::string text =
      ProfileText(capture, {"now", "Linux\nport 3F9 12", "Vendor\r\nfloating 00\x01\x7F product"});
  EXPECT_NE(text.find("# Kernel: Linux port 3F9 12\n"), std::string::npos) << text;
  // CR and LF together become one blank, and so do 01h, 7Fh and the space after them.
  EXPECT_NE(text.find("# Machine: Vendor floating 00 product\n"), std::string::npos) << text;
  const auto profile = ReadBack(text);
  EXPECT_EQ(profile.ports.definitions.size(), 1u);
  EXPECT_EQ(profile.ports.floatingBus, 0xFF);
}

// The largest capture the options allow, every read of every port a new
// value: still under the reader's size limit, and read back whole.
TEST(ProfileWriterTest, TheLargestCaptureIsAProfileTheReaderTakes) {
  std::map<unsigned, Reads> given;
  for (unsigned port = 0; port <= LastIsaPort; ++port) {
    Reads reads;
    // The cast wraps at 256, so a port's 256 reads go once through the byte values. Neighbouring
    // ports start one value apart, which keeps their cycles unequal and stops them from sharing a
    // line.
    for (int i = 0; i < MaxReads; ++i) reads.push_back(static_cast<std::uint8_t>(port + i));
    given[port] = reads;
  }
  const PortCapture capture = CaptureOf(0, LastIsaPort, MaxReads, given, given[0x3FE]);
  const std::string text = ProfileText(capture, {"now", "kernel", "machine"});
  // A cycle line here takes 9 characters for `cycle` and the port, 3 for each of 256 reads and a
  // line end: 778 bytes. 1025 such lines make 797450 bytes, before the short header.
  EXPECT_LT(text.size(), gnulinux::MaxProfileFileSize);
  // One definition for each of 000h..3FFh and one for 0400h, whose reads change and so cannot
  // count as aliasing 0000h.
  EXPECT_EQ(ReadBack(text).ports.definitions.size(), 0x401u);
}

// Reads of a port made afresh on `ports`, as volka's methods make them.
struct Probe {
  std::uint8_t first;
  std::uint8_t second;
  bool operator==(const Probe&) const = default;
};
Probe SamePortTwice(const PortSpace& space, std::uint16_t port) {
  // A new SimulatedPorts for each probe starts the ports' sequences over; a shared one would carry
  // the reads of earlier probes into this one.
  gnulinux::SimulatedPorts ports(space);
  const std::uint8_t first = ports.In(port);
  return {first, ports.In(port)};
}
Probe PortAndNeighbour(const PortSpace& space, std::uint16_t port) {
  gnulinux::SimulatedPorts ports(space);
  const std::uint8_t first = ports.In(port);
  return {first, ports.In(static_cast<std::uint16_t>(port + 1))};
}

// A machine captured and replayed: the reference PC, whose counters,
// status bits and NE2000 data port change as they are read. M2 and M3
// read a port twice: a fresh simulated machine gives the capture's first
// two reads, so every port agrees, changing or not. M0 and M1 read the
// port above: those agree wherever both ports held still.
TEST(ProfileWriterTest, ACapturedMachineReplaysAsItWasRead) {
  const PortSpace original =
      gnulinux::ReadProfile(gnulinux::ReferencePcProfile(), "/", gnulinux::DosPersonality{}).ports;
  // The ranges differ in what the writer can know: 0400h with and without 0000h to compare it to,
  // a range that stops short of 03FFh, and a lone port. The range read once is written as steady
  // ports, so it matches only where the original's second read equals its first.
  const CaptureOptions ranges[] = {{0x000, 0x3FF, 8},
                                   {0x200, 0x3FF, 8},
                                   {0x000, 0x1FF, 2},
                                   {0x3F8, 0x3FF, 1},
                                   {0x3DA, 0x3DA, 5}};
  int steadyPairs = 0;
  for (const CaptureOptions& options : ranges) {
    // One machine serves the whole range, while the probes below start afresh for each port. The
    // comparison therefore needs ports whose first reads do not depend on reads of other ports.
    gnulinux::SimulatedPorts machine(original);
    const PortCapture capture = CapturePorts(machine, options);
    const PortSpace replay = ReadBack(ProfileText(capture, {"now", "kernel", "machine"})).ports;
    for (unsigned p = options.first; p <= options.last; ++p) {
      const auto port = static_cast<std::uint16_t>(p);
      EXPECT_EQ(SamePortTwice(replay, port), SamePortTwice(original, port))
          << std::hex << "port " << p << " of " << options.first << ".." << options.last;
      // The port above the last one was captured only when that is 0400h. For 000h..1FFh, port
      // 1FFh is skipped here, since 200h was not read.
      const bool neighbourRead = p < options.last || options.last == LastIsaPort;
      const auto& above = p < options.last ? capture.Of(port + 1) : capture.neighbour;
      // The order of the tests matters: `above` is the empty neighbour when the range stops below
      // 03FFh, and neighbourRead keeps HeldStill from being called on it.
      if (!neighbourRead || !HeldStill(capture.Of(port)) || !HeldStill(above)) continue;
      ++steadyPairs;
      EXPECT_EQ(PortAndNeighbour(replay, port), PortAndNeighbour(original, port))
          << std::hex << "port " << p << " and the one above, of " << options.first << ".."
          << options.last;
    }
  }
  // Guards against a loop that skips nearly every pair and so passes without having compared
  // anything.
  EXPECT_GT(steadyPairs, 100);
}

}  // namespace
}  // namespace volka::capture
