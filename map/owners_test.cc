/*
 * Runs ReadIoports over tables of whole file texts and walks the list that Conventions gives. The
 * cases of the two tables start from a fresh Claims, and the returned line number is compared
 * first, because the ranges are looked at only after a read that reported no bad line. The walk
 * over the conventions carries the previous start along to check the order.
 */
#include "map/owners.h"

#include <gtest/gtest.h>

namespace volka::map {
namespace {

// A range gives way to what it holds even when both span the same ports: 0170-0177 comes twice and
// only ata_piix is kept. The bus window 0d00-ffff holds nothing and still gives no claim.
TEST(ReadIoports, ClaimsAreTheRangesThatHoldNoOther) {
  const struct {
    const char* name;
    std::string text;
    // A blank line is of another form too and is counted, so a good line followed by a blank one
    // gives 2.
    std::optional<std::size_t> bad;
    std::vector<PortRange> ranges;
    bool hidden;
  } cases[] = {
      {"empty", "", std::nullopt, {}, false},
      {"a PC's, as root",
       "0000-0cf7 : PCI Bus 0000:00\n"
       "  0000-001f : dma1\n"
       "  0060-0060 : keyboard\n"
       "  0070-0077 : rtc0\n"
       "    0070-0071 : rtc_cmos\n"
       "  0170-0177 : 0000:00:01.1\n"
       "    0170-0177 : ata_piix\n"
       "  03c0-03df : vga+\n"
       "  03f8-03ff : serial\n"
       "0cf8-0cff : PCI conf1\n"
       "0d00-ffff : PCI Bus 0000:00\n",
       std::nullopt,
       {{0x000, 0x01F, "dma1"},
        {0x060, 0x060, "keyboard"},
        {0x070, 0x071, "rtc_cmos"},
        {0x170, 0x177, "ata_piix"},
        {0x3C0, 0x3DF, "vga+"},
        {0x3F8, 0x3FF, "serial"},
        {0xCF8, 0xCFF, "PCI conf1"}},
       false},
      {"the same as another user sees it",
       "0000-0000 : PCI Bus 0000:00\n"
       "  0000-0000 : dma1\n"
       "  0000-0000 : serial\n"
       "0000-0000 : PCI conf1\n",
       std::nullopt, {}, true},
      {"names with blanks and colons", "0080-008f : dma page reg\n0cf8-0cff : a : b", std::nullopt,
       {{0x080, 0x08F, "dma page reg"}, {0xCF8, 0xCFF, "a : b"}}, false},
      {"not its format", "0000-001f : dma1\n0020 : pic1\n", 2, {}, false},
      {"backwards", "0021-0020 : pic1\n", 1, {}, false},
      {"not hexadecimal", "00g0-0021 : pic1\n", 1, {}, false},
      {"a blank line", "0000-001f : dma1\n\n", 2, {}, false},
  };
  for (const auto& c : cases) {
    Claims claims;
    EXPECT_EQ(ReadIoports(c.text, claims), c.bad) << c.name;
    // What a failed read leaves in claims is not laid down here.
    if (c.bad) continue;
    EXPECT_EQ(claims.ranges, c.ranges) << c.name;
    EXPECT_EQ(claims.hidden, c.hidden) << c.name;
  }
}

// A driver's name is a few words; a long one (a file made to look like
// /proc/ioports) is cut, never in the middle of a UTF-8 character.
TEST(ReadIoports, ALongClaimNameIsCut) {
  // At 40 bytes the name stays whole, at 41 it is cut. In the last case 39 letters and a two-byte
  // character make 41 bytes; a cut at 40 would split the character, so 39 letters remain.
  const std::string forty(MaxClaimName, 'n');
  const struct {
    std::string name;
    std::string kept;
  } cases[] = {
      {forty, forty},
      {forty + "x", forty + "..."},
      {std::string(2 << 20, 'n'), forty + "..."},
      {std::string(MaxClaimName - 1, 'n') + "\xC3\xA9", std::string(MaxClaimName - 1, 'n') + "..."},
  };
  for (const auto& c : cases) {
    Claims claims;
    ASSERT_EQ(ReadIoports("03f8-03ff : " + c.name + "\n", claims), std::nullopt);
    // Stops the test here, so that ranges[0] is not read from an empty vector.
    ASSERT_EQ(claims.ranges.size(), 1u);
    EXPECT_EQ(claims.ranges[0].name, c.kept) << c.name.size();
  }
}

TEST(Conventions, AreInPortOrderWithinTheIsaSpace) {
  int previous = 0;
  for (const PortRange& range : Conventions()) {
    // Equal starts pass: two conventions may begin at the same port.
    EXPECT_LE(previous, range.first) << range.name;
    EXPECT_LE(range.first, range.last) << range.name;
    EXPECT_LT(range.last, 0x400) << range.name;
    EXPECT_FALSE(range.name.empty());
    previous = range.first;
  }
}

}  // namespace
}  // namespace volka::map
