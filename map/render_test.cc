/*
 * Compares rendered maps with exact text, blanks and line ends included, so a change of layout
 * fails here. Of and Fill build the maps through Add, and since Used wins over Free, a test can
 * fill a range as free and then mark single ports used. Colour is off except in the one test that
 * looks for escape sequences. The Annotation cases bring their own list of conventions, while one
 * grid test uses the built-in Conventions().
 */
#include "map/render.h"

#include <gtest/gtest.h>

namespace volka::map {
namespace {

// Ports not listed stay Absent, and the order of the list does not matter to the map.
PortMap Of(std::initializer_list<std::pair<int, PortState>> ports) {
  PortMap map;
  for (const auto& [port, state] : ports) map.Add({static_cast<std::uint16_t>(port), state});
  return map;
}

// Every port of [first, last] in one state.
void Fill(PortMap& map, int first, int last, PortState state) {
  for (int port = first; port <= last; ++port) map.Add({static_cast<std::uint16_t>(port), state});
}

constexpr PortState F = PortState::Free, U = PortState::Used, T = PortState::Untested;

TEST(Cell, OneCharacterAState) {
  EXPECT_EQ(Cell(PortState::Free), '.');
  EXPECT_EQ(Cell(PortState::Used), 'U');
  EXPECT_EQ(Cell(PortState::Untested), '?');
  EXPECT_EQ(Cell(PortState::Absent), '-');
}

TEST(GridText, ARowForEveryBlockTheInputTouchesInPortOrder) {
  // Given out of order, to show that the rows are sorted. The untested 222h is missing from the
  // warning, which is for used ports only, and the wholly free row at 100h ends right after its
  // last cell.
  PortMap map = Of({{0x3FF, U}, {0x220, F}, {0x221, U}, {0x222, T}});
  Fill(map, 0x100, 0x10F, F);
  EXPECT_EQ(GridText(map, {}, {}, false),
            "      0 1 2 3 4 5 6 7 8 9 A B C D E F\n"
            "0100: . . . . . . . . . . . . . . . .\n"
            "0220: . U ? - - - - - - - - - - - - -  ! used, no known owner: 221\n"
            "03F0: - - - - - - - - - - - - - - - U  ! used, no known owner: 3FF\n");
}

TEST(GridText, AnnotatesAfterTheSixteenthCell) {
  PortMap map;
  Fill(map, 0x3F0, 0x3FF, F);
  // Replaces the Free that Fill gave this port. COM1 and the claim both cover it, so no warning
  // follows although it is used.
  map.Add({0x3F8, U});
  const std::vector<PortRange> claims = {{0x3F8, 0x3FF, "serial"}};
  // The expected names come from the built-in table, so changing its entries between 3F0h and 3FFh
  // changes this text too.
  EXPECT_EQ(GridText(map, Conventions(), claims, false),
            "      0 1 2 3 4 5 6 7 8 9 A B C D E F\n"
            "03F0: . . . . . . . . U . . . . . . .  floppy 3F0-3F7, IDE 1 3F6, COM1 3F8-3FF, "
            "[serial 3F8-3FF]\n");
}

TEST(GridText, AClaimNameShowsNoControlByte) {
  PortMap map;
  Fill(map, 0x300, 0x30F, U);
  // The claim covers the whole row, so its name stands without addresses and only the escaping is
  // on show.
  const std::vector<PortRange> claims = {{0x300, 0x30F, "ne\x1B[2J\x07"}};
  EXPECT_EQ(GridText(map, {}, claims, false),
            "      0 1 2 3 4 5 6 7 8 9 A B C D E F\n"
            "0300: U U U U U U U U U U U U U U U U  [ne\\x1B[2J\\x07]\n");
}

TEST(GridText, ColoursEachCellWhenAsked) {
  const PortMap map = Of({{0x300, F}, {0x301, U}, {0x302, T}});
  const std::string grid = GridText(map, {}, {}, true);
  // Each colour is reset before the next blank, and a port that is not in the input is dimmed
  // rather than left plain.
  EXPECT_NE(grid.find("0300: \033[32m.\033[0m \033[1;31mU\033[0m \033[33m?\033[0m \033[2m-\033[0m"),
            std::string::npos)
      << grid;
  // The reset comes before the line end, so the warning's colour cannot run on into the next row.
  EXPECT_NE(grid.find("\033[1;31m! used, no known owner: 301\033[0m\n"), std::string::npos) << grid;
}

TEST(Annotation, WhoLivesInTheRow) {
  // Chosen for their shapes: a range of exactly one row, one over two rows, one of a single port,
  // and two that share row 370h and so need a comma between them.
  const std::vector<PortRange> conventions = {
      {0x200, 0x207, "game port"}, {0x220, 0x22F, "sound card"}, {0x280, 0x29F, "NE2000"},
      {0x330, 0x331, "MPU-401"},   {0x376, 0x376, "IDE 2"},      {0x378, 0x37F, "LPT1"}};
  // Owners are named by overlap alone, whatever the state of the ports: in "one port" the only
  // port in the map is free, and both owners of the row still appear. States matter only for the
  // warning, where a free port or one not in the input ends a run, as 2E3h and 2E4h do between
  // 2E2h and 2E5h.
  const struct {
    const char* name;
    PortMap map;
    int row;
    std::vector<PortRange> claims;
    std::string annotation;
  } cases[] = {
      {"nobody", Of({{0x240, F}}), 0x240, {}, ""},
      {"part of the row", Of({{0x201, U}}), 0x200, {}, "game port 200-207"},
      {"the whole row", Of({{0x220, U}}), 0x220, {}, "sound card"},
      {"a range over two rows", Of({{0x290, F}}), 0x290, {}, "NE2000"},
      {"one port", Of({{0x370, F}}), 0x370, {}, "IDE 2 376, LPT1 378-37F"},
      {"free ports need no owner", Of({{0x3A0, F}, {0x3A1, T}}), 0x3A0, {}, ""},
      {"a claim", Of({{0x3A0, F}}), 0x3A0, {{0x3A0, 0x3AF, "driver x"}}, "[driver x]"},
      {"a claim and a convention", Of({{0x330, U}}), 0x330, {{0x330, 0x333, "mpu401"}},
       "MPU-401 330-331, [mpu401 330-333]"},
      {"used, explained by a claim", Of({{0x3A4, U}}), 0x3A0, {{0x3A4, 0x3A5, "x"}},
       "[x 3A4-3A5]"},
      {"used, unexplained, as runs",
       Of({{0x2E0, U}, {0x2E1, U}, {0x2E2, U}, {0x2E4, F}, {0x2E5, U}, {0x2EF, U}}), 0x2E0, {},
       "! used, no known owner: 2E0-2E2, 2E5, 2EF"},
      {"used, partly explained", Of({{0x332, U}, {0x331, U}}), 0x330, {},
       "MPU-401 330-331, ! used, no known owner: 332"},
      {"past 03FFh", Of({{0x7F8, U}}), 0x7F0, {}, "! used, no known owner: 7F8"},
      {"past 0FFFh", Of({{0xFFFF, U}}), 0xFFF0, {{0xFFF0, 0xFFFF, "x"}}, "[x]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Annotation(c.map, c.row, conventions, c.claims, false), c.annotation) << c.name;
  }
}

TEST(LegendText, SaysWhatTheCellsMean) {
  // The three blanks between entries are two from the end of one meaning and one from the start of
  // the next cell.
  EXPECT_EQ(LegendText("no driver claims in /dev/null", false),
            " . free   U used (probably NOT free)   ? not tested yet   - not in the input\n"
            " no driver claims in /dev/null\n");
}

TEST(FreeBlocksText, ABaseAddressABlockWrappedAt80Columns) {
  PortMap map;
  Fill(map, 0x000, 0x3FF, F);
  // One used port costs each size the block around it: 0100h is missing from the bases for 256 and
  // for 128, while 0180h stays.
  map.Add({0x100, U});
  const std::vector<int> sizes = {256, 128, 8};
  const std::string text = FreeBlocksText(map, sizes);
  // The three blanks in the search text keep it from matching inside " 128 ports".
  EXPECT_EQ(text.substr(0, text.find("   8 ports")),
            "Free blocks (every port free, the base aligned to the size):\n"
            " 256 ports: 0x0000 0x0200 0x0300\n"
            " 128 ports: 0x0000 0x0080 0x0180 0x0200 0x0280 0x0300 0x0380\n");
  const std::string eights = text.substr(text.find("   8 ports"));
  // The inner find gives the end of the first line and the outer one the end of the second, so
  // this cuts out two lines with their line ends.
  EXPECT_EQ(eights.substr(0, eights.find('\n', eights.find('\n') + 1) + 1),
            "   8 ports: 0x0000 0x0008 0x0010 0x0018 0x0020 0x0028 0x0030 0x0038 0x0040\n"
            "            0x0048 0x0050 0x0058 0x0060 0x0068 0x0070 0x0078 0x0080 0x0088\n");
  // The text ends with a line end, so the last line is measured too. `end - at` leaves the line
  // end out.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LE(end - at, 80U);
  }

  // Size 1 takes "port" without the s, and a size without blocks still gets its line, with "none".
  const std::vector<int> one = {1}, thirtyTwo = {32};
  EXPECT_EQ(FreeBlocksText(Of({{0x300, F}, {0x301, U}}), one),
            "Free blocks (every port free, the base aligned to the size):\n"
            "   1 port: 0x0300\n");
  EXPECT_EQ(FreeBlocksText(Of({{0x300, F}}), thirtyTwo),
            "Free blocks (every port free, the base aligned to the size):\n"
            "  32 ports: none\n");
}

TEST(FreeBlockList, OneBlockALineAsVolkaTakesIt) {
  PortMap map;
  Fill(map, 0x300, 0x31F, F);
  // Breaks the blocks at 0308h for 8, at 0300h for 16 and at 0300h for 32. Size 32 then has no
  // block left and, unlike in FreeBlocksText, adds no line at all.
  map.Add({0x308, U});
  const std::vector<int> sizes = {8, 16, 32};
  EXPECT_EQ(FreeBlockList(map, sizes), "0x0300 8\n0x0310 8\n0x0318 8\n0x0310 16\n");
  const std::vector<int> thirtyTwo = {32};
  EXPECT_EQ(FreeBlockList(map, thirtyTwo), "");
}

}  // namespace
}  // namespace volka::map
