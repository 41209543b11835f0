/*
 * Checks the command tail, the screen width, the map's lines and the messages without a DOS
 * machine. Parsed and Refusal each unwrap one side of ParseTail's result, so a test can compare
 * plain values. The map test fills a small PortMap and collects what PutMapLines hands to its
 * callback, then runs it again with a callback that stops early.
 */
#include "map/dos/vmap_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace volka::vmap {
namespace {

VmapOptions Parsed(std::string_view tail) {
  const auto parsed = ParseTail(tail);
  EXPECT_TRUE(std::holds_alternative<VmapOptions>(parsed)) << tail;
  // EXPECT_TRUE does not end the test, so a refused tail gives default options here instead of a
  // std::get that throws.
  return std::holds_alternative<VmapOptions>(parsed) ? std::get<VmapOptions>(parsed) : VmapOptions{};
}

std::string Refusal(std::string_view tail) {
  const auto parsed = ParseTail(tail);
  // "(taken)" stands for a tail that was accepted, so a missing refusal shows up as a plain
  // mismatch.
  return std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : "(taken)";
}

TEST(VmapTail, AFileAndSwitchesInAnyCaseAndPlace) {
  EXPECT_EQ(Parsed("").file, "");
  EXPECT_EQ(Parsed(" C:\\VOLKA\\SURVEY.TXT").file, "C:\\VOLKA\\SURVEY.TXT");
  EXPECT_TRUE(Parsed(" /?").help);
  // No blank before the switch: the '/' itself must end the file name, and the small letter must
  // count too.
  const VmapOptions attached = Parsed(" SURVEY.TXT/n");
  EXPECT_EQ(attached.file, "SURVEY.TXT");
  EXPECT_TRUE(attached.noFacts);
  EXPECT_TRUE(Parsed("\t/N\tA:S.TXT").noFacts);
}

TEST(VmapTail, RefusesAnUnknownSwitchAndASecondFile) {
  EXPECT_EQ(Refusal(" /X"), "Invalid switch - /X");
  EXPECT_EQ(Refusal(" /NO"), "Invalid switch - /NO");
  EXPECT_EQ(Refusal(" /"), "Invalid switch - /");
  EXPECT_EQ(Refusal(" A.TXT B.TXT"), "Too many parameters - B.TXT");
}

TEST(VmapText, LinesFitTheScreen) {
  // The two sides of the limit: 79 characters stay whole, while 80 lose four and gain the dots.
  EXPECT_EQ(FitLine(std::string(79, 'x')), std::string(79, 'x'));
  EXPECT_EQ(FitLine(std::string(80, 'x')), std::string(76, 'x') + "...");
  for (std::string_view rest = HelpText; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    // Must be an ASSERT: with npos, `end + 1` wraps to 0, nothing would be removed and the loop
    // would not end.
    ASSERT_NE(end, std::string_view::npos);
    EXPECT_LE(end, ScreenWidth) << rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
}

TEST(VmapText, TheMapAsOnADosScreen) {
  map::PortMap portMap;
  for (int port = 0x370; port < 0x380; ++port) {
    // One used port, 376h, spoils the 8-port block at 370h and with it the 16-port one. Only 378h
    // to 37Fh remains, hence the single $0378 below.
    portMap.Add({static_cast<std::uint16_t>(port), port == 0x376 ? map::PortState::Used : map::PortState::Free});
  }
  std::vector<std::string> lines;
  EXPECT_TRUE(PutMapLines(portMap, [&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  }));
  const std::vector<std::string> expected = {
      "      0 1 2 3 4 5 6 7 8 9 A B C D E F",
      "0370: . . . . . . U . . . . . . . . .  NE2000, floppy 2 370-377, IDE 2 376, ...",
      "",
      " . free   U used (probably NOT free)   ? not tested yet   - not in the input",
      "",
      "Free blocks (every port free, the base aligned to the size):",
      "   8 ports: $0378",
      "  16 ports: none",
      "  32 ports: none",
  };
  EXPECT_EQ(lines, expected);
  int calls = 0;
  // The header, the one touched row and the empty line are the first three calls. The third
  // answers false, and no call may follow it.
  EXPECT_FALSE(PutMapLines(portMap, [&calls](std::string_view) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
}

TEST(VmapText, MessagesInDosStyle) {
  EXPECT_EQ(NotFound("A:\\S.TXT", 2), "File not found - A:\\S.TXT");
  EXPECT_EQ(NotFound("S.TXT", 5), "Access denied - S.TXT");
  // Code 31 has no wording of its own, so the number is shown.
  EXPECT_EQ(NotFound("S.TXT", 31), "Cannot read the file (DOS error 31) - S.TXT");
  // The closing CR must not appear between the quotes.
  EXPECT_EQ(NotVolkasLine("S.TXT", 3, "I/O port $0220 is free\r"),
            "Not a line VOLKA writes - S.TXT, line 3: \"I/O port $0220 is free\"");
  // Each byte shows as four characters, so 8 of the 40 fill the 32 allowed and the dots mark the
  // rest.
  EXPECT_EQ(NotVolkasLine("S.TXT", 1, std::string(40, '\x01')),
            "Not a line VOLKA writes - S.TXT, line 1: \"" + [] {
              std::string s;
              for (int i = 0; i < 8; ++i) s += "\\x01";
              return s;
            }() + "...\"");
}

}  // namespace
}  // namespace volka::vmap
