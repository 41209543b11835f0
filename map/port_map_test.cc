/*
 * Checks how volka's text becomes verdicts on ports, and how those verdicts become free blocks.
 * The tests follow the data: single lines through ParseLine, pairs of verdicts through Combine,
 * whole texts through ReadLines, pieces of text through LineReader, and finished maps through
 * FreeBlocks. Verdicts pile up in a PortMap, so where a test runs several cases, each has a map of
 * its own. Refusals are checked as closely as accepted lines, because the line number a reader
 * reports depends on them.
 */
#include "map/port_map.h"

#include <gtest/gtest.h>

#include <string>

namespace volka::map {
namespace {

// The verdict comes from the words, not from the bytes in brackets: "probably free ($0000)" is
// Free and "probably NOT free ($F0F0)" is Used. Port 07FDh parses although no ISA card can be set
// to it; the limit at 0400h is left to FreeBlocks. A CR at the end is refused, so the reader has
// to take it off before it parses a line.
TEST(ParseLine, TakesVolkasLinesOnly) {
  using S = PortState;
  const struct {
    std::string_view line;
    std::optional<PortLine> parsed;
  } cases[] = {
      // Survey lines, any method: the bytes are read past.
      {"I/O port $0300 is probably free ($FFFF)", PortLine{0x300, S::Free}},
      {"I/O port $0378 is probably NOT free ($3412)", PortLine{0x378, S::Used}},
      {"I/O port $0220 is probably free ($0000)", PortLine{0x220, S::Free}},
      {"I/O port $0000 is probably NOT free ($F0F0)", PortLine{0x000, S::Used}},
      {"I/O port $07FD is probably NOT free ($B060)", PortLine{0x7FD, S::Used}},
      // Report lines.
      {"I/O port $0300 is probably free", PortLine{0x300, S::Free}},
      {"I/O port $0301 is probably NOT free", PortLine{0x301, S::Used}},
      {"I/O port $0302 has not been tested YET: how did you get here ? ;-)",
       PortLine{0x302, S::Untested}},
      {"I/O port $03FF is probably free", PortLine{0x3FF, S::Free}},
      // One byte off.
      {"", std::nullopt},
      {"I/O port $0300", std::nullopt},
      {"I/O port $03f8 is probably free", std::nullopt},   // volka writes capitals
      {"I/O port $300 is probably free", std::nullopt},    // always four digits
      {"I/O port $00300 is probably free", std::nullopt},
      {"I/O port 0300 is probably free", std::nullopt},
      {"i/o port $0300 is probably free", std::nullopt},
      {"I/O port $0300 is probably free ", std::nullopt},
      {" I/O port $0300 is probably free", std::nullopt},
      {"I/O port $0300 is probably not free", std::nullopt},
      {"I/O port $0300 is probably free ($FFF)", std::nullopt},
      {"I/O port $0300 is probably free ($FFFFF)", std::nullopt},
      {"I/O port $0300 is probably free ($ffff)", std::nullopt},
      {"I/O port $0300 is probably free ($FFFF", std::nullopt},
      {"I/O port $0300 is probably free ($FFFF) ", std::nullopt},
      {"I/O port $0300 is probably free (FFFF)", std::nullopt},
      {"I/O port $0300 is probably free\r", std::nullopt},
      {"I/O port $0302 has not been tested YET", std::nullopt},
      {"I/O port $0302 has not been tested YET: how did you get here ? ;-) ", std::nullopt},
      {"Z&O Volkaport: Nonsense, for program is not in memory!", std::nullopt},
      {"Sampled I/O range  : [$0378..$037B]", std::nullopt},
  };
  // An empty optional equals only another empty one, so a near miss that parses fails here
  // whatever port it gives.
  for (const auto& c : cases) EXPECT_EQ(ParseLine(c.line), c.parsed) << c.line;
}

TEST(Combine, UsedWinsOverFreeAndFreeOverNotTested) {
  using S = PortState;
  // The ten rows are the unordered pairs of four states, 4 + 3 + 2 + 1, and the loop tries each
  // both ways round. A fifth state would need five more rows.
  const struct {
    S a, b, combined;
  } cases[] = {
      {S::Absent, S::Absent, S::Absent},     {S::Absent, S::Untested, S::Untested},
      {S::Absent, S::Free, S::Free},         {S::Absent, S::Used, S::Used},
      {S::Untested, S::Untested, S::Untested}, {S::Untested, S::Free, S::Free},
      {S::Untested, S::Used, S::Used},       {S::Free, S::Free, S::Free},
      {S::Free, S::Used, S::Used},           {S::Used, S::Used, S::Used},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Combine(c.a, c.b), c.combined);
    EXPECT_EQ(Combine(c.b, c.a), c.combined);
  }
}

// One CR before the LF belongs to the line end. A second one stays in the line and spoils it,
// which is why "\r\r\n" is refused.
TEST(ReadLines, GathersEveryLineAndStopsAtTheFirstStranger) {
  const struct {
    std::string text;
    // Counted from 1, with blank lines counted and refused too: after one good line, an empty one
    // gives 2.
    std::optional<std::size_t> bad;
    // Only the ports worth asking about; a case may leave this empty and check its rows alone.
    std::vector<std::pair<int, PortState>> states;
    std::vector<int> rows;
  } cases[] = {
      {"", std::nullopt, {}, {}},
      // CR LF as volka writes files and standard output, LF as its console
      // shows a report, and a last line with no end at all.
      {"I/O port $0300 is probably free ($FFFF)\r\nI/O port $0301 is probably NOT free ($00FF)\r\n",
       std::nullopt,
       {{0x300, PortState::Free}, {0x301, PortState::Used}, {0x302, PortState::Absent}},
       {0x300}},
      {"I/O port $0300 is probably free\nI/O port $0311 is probably NOT free",
       std::nullopt,
       {{0x300, PortState::Free}, {0x311, PortState::Used}},
       {0x300, 0x310}},
      // The same port three times: the cautious verdict.
      {"I/O port $0220 has not been tested YET: how did you get here ? ;-)\r\n"
       "I/O port $0220 is probably free\r\n"
       "I/O port $0221 is probably free ($FFFF)\r\n"
       "I/O port $0221 is probably NOT free\r\n"
       "I/O port $0221 has not been tested YET: how did you get here ? ;-)\r\n",
       std::nullopt,
       {{0x220, PortState::Free}, {0x221, PortState::Used}},
       {0x220}},
      // Rows come in port order, whatever the order of the lines.
      {"I/O port $03F8 is probably free\nI/O port $0000 is probably free\n", std::nullopt,
       {}, {0x000, 0x3F0}},
      // Refused, with the number of the line.
      {"\n", 1, {}, {}},
      {"I/O port $0300 is probably free\r\n\r\n", 2, {}, {}},
      {"I/O port $0300 is probably free\r\r\n", 1, {}, {}},
      {"I/O port $0300 is probably free\nI/O port $0301 is probably free\nvolka FREE\n", 3, {}, {}},
  };
  for (const auto& c : cases) {
    PortMap map;
    EXPECT_EQ(ReadLines(c.text, map), c.bad) << c.text;
    // What the map holds after a refusal is left open: good lines before the bad one may already
    // be in it.
    if (c.bad) continue;
    for (const auto& [port, state] : c.states) EXPECT_EQ(map.At(port), state) << c.text << port;
    EXPECT_EQ(map.Rows(), c.rows) << c.text;
    EXPECT_EQ(map.Empty(), c.rows.empty()) << c.text;
  }
}

TEST(LineReader, ReadsTheSameInPiecesOfAnySize) {
  const std::string text =
      "I/O port $0300 is probably free ($FFFF)\r\n"
      "I/O port $0301 is probably NOT free\n"
      "I/O port $0302 has not been tested YET: how did you get here ? ;-)";
  // A cut falls at every place a line or its end can be split. At size 40 the first piece ends
  // between the CR and the LF of the first line, which has 39 characters, so the reader must hold
  // on to the CR until the next piece.
  for (std::size_t size = 1; size <= text.size(); ++size) {
    PortMap map;
    LineReader reader(map);
    for (std::size_t at = 0; at < text.size(); at += size) {
      ASSERT_TRUE(reader.Feed(std::string_view(text).substr(at, size))) << size;
    }
    // The third line has no line end, so no Feed can know that it is complete; Finish takes it,
    // and it counts in Line().
    ASSERT_TRUE(reader.Finish()) << size;
    EXPECT_EQ(map.At(0x300), PortState::Free) << size;
    EXPECT_EQ(map.At(0x301), PortState::Used) << size;
    EXPECT_EQ(map.At(0x302), PortState::Untested) << size;
    EXPECT_EQ(reader.Line(), 3U) << size;
  }
}

TEST(LineReader, RefusesALineLongerThanVolkasAsSoonAsItIs) {
  PortMap map;
  LineReader reader(map);
  ASSERT_TRUE(reader.Feed("I/O port $0300 is probably free\n"));
  // Volka's longest line, the "not been tested" one, has 66 characters, and its CR makes 67. So 67
  // bytes may still be waiting for an LF, and one more cannot be right. Before the line end only
  // the length is judged, or these would be refused at once.
  ASSERT_TRUE(reader.Feed(std::string(67, 'x')));
  EXPECT_FALSE(reader.Feed("x"));  // no line end yet, and never would it help
  EXPECT_EQ(reader.Line(), 2U);
  EXPECT_EQ(reader.Refused(), std::string(68, 'x'));
}

TEST(LineReader, TakesTheLongestLineWithItsCr) {
  PortMap map;
  LineReader reader(map);
  const std::string line = "I/O port $0302 has not been tested YET: how did you get here ? ;-)\r";
  // Exactly the limit of 67 bytes. A limit one lower would refuse a good line that happens to be
  // cut just before its LF.
  ASSERT_TRUE(reader.Feed(line));
  EXPECT_TRUE(reader.Feed("\n"));
  // Nothing is pending after the LF. Finish must not take that for a blank line, which would be
  // refused.
  EXPECT_TRUE(reader.Finish());
  EXPECT_EQ(map.At(0x302), PortState::Untested);
}

// A map from a picture of 0000h..03FFh: a character a port, as the grid
// draws them, with blanks and line ends skipped.
PortMap Drawn(std::string_view picture, int first = 0) {
  PortMap map;
  // With a first port of 200h, the U in "....U..." is the fifth character and lands on 204h.
  int port = first;
  for (const char c : picture) {
    if (c == ' ' || c == '\n') continue;
    // A '-' leaves its port Absent but still uses up a place, unlike a blank, which moves nothing.
    if (c != '-') {
      map.Add({static_cast<std::uint16_t>(port),
               c == '.' ? PortState::Free : c == 'U' ? PortState::Used : PortState::Untested});
    }
    ++port;
  }
  return map;
}

// With 204h..213h free and a size of 8, only 208h fits: 204h is no multiple of 8, and the block at
// 210h lacks 214h and up. Likewise 230h..24Fh holds 32 free ports but no block of 32, since the
// blocks at 220h and 240h are each only half inside.
TEST(FreeBlocks, WhollyInsideTheInputWhollyFreeAlignedToTheirSize) {
  const struct {
    const char* name;
    PortMap map;
    int size;
    std::vector<int> bases;
  } cases[] = {
      {"nothing", PortMap(), 8, {}},
      {"one free row", Drawn("................", 0x200), 8, {0x200, 0x208}},
      {"one free row", Drawn("................", 0x200), 16, {0x200}},
      {"one free row", Drawn("................", 0x200), 32, {}},
      {"one free row", Drawn("................", 0x200), 1,
       {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x208, 0x209, 0x20A, 0x20B,
        0x20C, 0x20D, 0x20E, 0x20F}},
      {"a used port", Drawn("....U...........", 0x200), 8, {0x208}},
      {"not tested yet", Drawn(".......?........", 0x200), 8, {0x208}},
      {"a port missing", Drawn("........-.......", 0x200), 8, {0x200}},
      {"not aligned", Drawn("................", 0x204), 8, {0x208}},
      {"two rows", Drawn("................ ................", 0x220), 32, {0x220}},
      {"across two rows, not aligned", Drawn("................ ................", 0x230), 32, {}},
      {"the whole space", Drawn(std::string(1024, '.')), 256, {0x000, 0x100, 0x200, 0x300}},
      // A card decodes ten bits: nothing from 0400h on.
      {"past 03FFh", Drawn(std::string(64, '.'), 0x3E0), 16, {0x3E0, 0x3F0}},
  };
  // Four cases share the name "one free row", so the size is printed to tell them apart.
  for (const auto& c : cases) EXPECT_EQ(FreeBlocks(c.map, c.size), c.bases) << c.name << " " << c.size;
}

}  // namespace
}  // namespace volka::map
