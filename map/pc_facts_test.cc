/*
 * Feeds ReadPcFacts from a PC held in memory and checks the masks, the BIOS port table and the
 * upper memory areas it derives, then the windows EmptyWindows finds in those areas. The fixture
 * answers FFh wherever a test has set nothing, so an untouched one looks like a bus with nothing
 * on it. A test describes the PC first and reads it afterwards; port reads are recorded on the
 * way, which shows whether a port was touched that should not be.
 */
#include "map/pc_facts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace volka::map {
namespace {

// A PC of a few ports and a sparse memory: everything else reads FFh. It
// keeps the ports read, and says which parts it shows.
class FixturePc final : public PcView {
 public:
  std::map<std::uint16_t, std::uint8_t> ports;
  std::map<std::uint32_t, std::uint8_t> bytes;
  // [first, end) filled with one byte, under `bytes`.
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::uint8_t>> fills;
  // Only Shows consults this; PortIn and Peek still answer for a hidden part. A fact that comes
  // back empty therefore shows that the reader asked Shows first.
  std::set<PcPart> hidden;
  std::vector<std::uint16_t> portsRead;

  bool Shows(PcPart part) const override { return !hidden.contains(part); }
  std::uint8_t PortIn(std::uint16_t port) override {
    portsRead.push_back(port);
    const auto found = ports.find(port);
    return found == ports.end() ? 0xFF : found->second;
  }
  std::uint8_t Peek(std::uint32_t address) override {
    // A read past the limit fails the test but still gets an answer, so the walk goes on.
    EXPECT_LT(address, 0x100000u);
    if (const auto found = bytes.find(address); found != bytes.end()) return found->second;
    for (const auto& [range, value] : fills) {
      // Where fills overlap, the one added first wins.
      if (address >= range.first && address < range.second) return value;
    }
    return 0xFF;
  }
  // A ROM's signature and length byte; the rest of it reads 00h.
  void Rom(std::uint32_t at, std::uint8_t length, std::uint32_t bytesFilled) {
    // The header bytes win over this fill, as Peek looks in `bytes` first. The declared length and
    // the filled size are separate, so a case can declare 32 KB and fill only 3 bytes.
    fills.push_back({{at, at + bytesFilled}, 0x00});
    bytes[at] = 0x55;
    bytes[at + 1] = 0xAA;
    bytes[at + 2] = length;
  }
};

constexpr UpperKind Rom = UpperKind::Rom, Empty = UpperKind::Empty, Answers = UpperKind::Answers;

// A single extreme value is still a reading: 00h beside FFh is kept, and only the pairs 00h/00h
// and FFh/FFh are given up.
TEST(PcFacts, MasksAreTwoPortReadsAndTellNothingWhenAllOpenOrAllFloating) {
  struct Case {
    const char* name;
    bool shown;
    std::uint8_t master, slave;
    std::optional<IrqMasks> masks;
    // Compared only where no masks are expected; in the other cases its value does not matter.
    MasksUnknown why;
  };
  const Case cases[] = {
      {"the reference PC's", true, 0xB8, 0x9D, IrqMasks{0xB8, 0x9D}, MasksUnknown::NotShown},
      {"all open but the slave's", true, 0x00, 0xFF, IrqMasks{0x00, 0xFF}, MasksUnknown::NotShown},
      {"both 00h", true, 0x00, 0x00, std::nullopt, MasksUnknown::AllOpen},
      {"both FFh", true, 0xFF, 0xFF, std::nullopt, MasksUnknown::NoController},
      {"not shown", false, 0xB8, 0x9D, std::nullopt, MasksUnknown::NotShown},
  };
  for (const Case& c : cases) {
    FixturePc pc;
    // 20h and A0h have values as well, though the reader must leave them alone.
    pc.ports = {{0x21, c.master}, {0xA1, c.slave}, {0x20, 0x01}, {0xA0, 0x00}};
    if (!c.shown) pc.hidden.insert(PcPart::IrqMasks);
    const PcFacts facts = ReadPcFacts(pc);
    EXPECT_EQ(facts.masks, c.masks) << c.name;
    if (!c.masks) {
      EXPECT_EQ(facts.masksUnknown, c.why) << c.name;
    }
    // Order and number count too: the master's port, then the slave's, once each.
    const std::vector<std::uint16_t> read =
        c.shown ? std::vector<std::uint16_t>{0x21, 0xA1} : std::vector<std::uint16_t>{};
    EXPECT_EQ(pc.portsRead, read) << c.name;
  }
}

TEST(PcFacts, MaskBitsAreTheirLines) {
  const IrqMasks masks{0xB8, 0x9D};
  std::string open;
  for (int irq = 0; irq < IrqLines; ++irq) {
    if (!masks.Masked(irq)) open += std::to_string(irq) + ' ';
  }
  EXPECT_EQ(open, "0 1 2 6 9 13 14 ");
}

TEST(PcFacts, BiosPortTableIsReadOnlyWhenShown) {
  FixturePc pc;
  // Words with the low byte first: F8 03 is 3F8h. Four COM words are followed by three LPT words;
  // the last pair, 12 34, lies past the table and must not turn up in the result.
  const std::uint8_t table[] = {0xF8, 0x03, 0xF8, 0x02, 0, 0, 0xE8, 0x02,
                                0x78, 0x03, 0, 0, 0xBC, 0x03, 0x12, 0x34};
  for (std::uint32_t i = 0; i < sizeof table; ++i) pc.bytes[BiosPortTable + i] = table[i];
  EXPECT_EQ(ReadPcFacts(pc).bios, (BiosPorts{{0x3F8, 0x2F8, 0, 0x2E8}, {0x378, 0, 0x3BC}}));
  pc.hidden.insert(PcPart::BiosData);
  EXPECT_EQ(ReadPcFacts(pc).bios, std::nullopt);
}

TEST(PcFacts, UpperMemoryWalk) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*describe)(FixturePc&);
    std::vector<UpperArea> upper;
    std::vector<std::uint32_t> windows;
  };
  const std::vector<std::uint32_t> all = {0xC0000, 0xC4000, 0xC8000, 0xCC000, 0xD0000, 0xD4000,
                                          0xD8000, 0xDC000, 0xE0000, 0xE4000, 0xE8000, 0xEC000};
  // The windows left when the first ones are taken: From(2) drops C0000h and C4000h, which a 32 KB
  // ROM at C0000h covers.
  const auto From = [&](std::size_t first) {
    return std::vector<std::uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  };
  // A length byte counts 512 bytes: 80h at E8000h would be 64 KB and is cut to the 8000h left
  // before F0000h. 03h is 600h bytes, rounded up to 800h, so the walk goes on at C9000h; the
  // window at C8000h is lost although only one step of it is taken.
  const Case cases[] = {
      {"nothing described", [](FixturePc&) {}, {{0xC0000, 0x30000, Empty}}, all},
      {"a VGA ROM of 32 KB at C0000h",
       [](FixturePc& pc) { pc.Rom(0xC0000, 0x40, 0x8000); },
       {{0xC0000, 0x8000, Rom}, {0xC8000, 0x28000, Empty}},
       From(2)},
      {"a ROM whose length runs past EFFFFh",
       [](FixturePc& pc) { pc.Rom(0xE8000, 0x80, 0x8000); },
       {{0xC0000, 0x28000, Empty}, {0xE8000, 0x8000, Rom}},
       std::vector<std::uint32_t>(all.begin(), all.begin() + 10)},
      {"a ROM of 1.5 KB at the odd step C8800h, rounded up to 2 KB",
       [](FixturePc& pc) { pc.Rom(0xC8800, 0x03, 0x600); },
       {{0xC0000, 0x8800, Empty}, {0xC8800, 0x800, Rom}, {0xC9000, 0x27000, Empty}},
       {0xC0000, 0xC4000, 0xCC000, 0xD0000, 0xD4000, 0xD8000, 0xDC000, 0xE0000, 0xE4000, 0xE8000,
        0xEC000}},
      {"a signature with a length byte of 0 is no ROM",
       [](FixturePc& pc) { pc.Rom(0xD0000, 0x00, 0x3); },
       {{0xC0000, 0x10000, Empty}, {0xD0000, 0x800, Answers}, {0xD0800, 0x1F800, Empty}},
       {0xC0000, 0xC4000, 0xC8000, 0xCC000, 0xD4000, 0xD8000, 0xDC000, 0xE0000, 0xE4000, 0xE8000,
        0xEC000}},
      {"a ROM whose rest reads FFh, then a page frame",
       [](FixturePc& pc) {
         // The walk skips the 32 KB the header declares, so the FFh bytes behind the header are
         // not taken for an empty area.
         pc.Rom(0xC0000, 0x40, 0x3);
         pc.fills.push_back({{0xD0000, 0xE0000}, 0x00});
       },
       {{0xC0000, 0x8000, Rom}, {0xC8000, 0x8000, Empty}, {0xD0000, 0x10000, Answers},
        {0xE0000, 0x10000, Empty}},
       {0xC8000, 0xCC000, 0xE0000, 0xE4000, 0xE8000, 0xEC000}},
      {"one byte that answers spoils its 2 KB step, and two ROMs side by side stay two",
       [](FixturePc& pc) {
         // 10h units are 2000h bytes, so the second ROM starts just where the first ends.
         pc.Rom(0xC0000, 0x10, 0x2000);
         pc.Rom(0xC2000, 0x10, 0x2000);
         // The last byte of the walk. Only the step at EF800h changes kind, yet that costs the
         // whole window at EC000h.
         pc.bytes[0xEFFFF] = 0x00;
       },
       {{0xC0000, 0x2000, Rom}, {0xC2000, 0x2000, Rom}, {0xC4000, 0x2B800, Empty},
        {0xEF800, 0x800, Answers}},
       {0xC4000, 0xC8000, 0xCC000, 0xD0000, 0xD4000, 0xD8000, 0xDC000, 0xE0000, 0xE4000, 0xE8000}},
  };
  for (const Case& c : cases) {
    FixturePc pc;
    c.describe(pc);
    const PcFacts facts = ReadPcFacts(pc);
    // Must stop the test when the area list is missing, since it is dereferenced next.
    ASSERT_TRUE(facts.upper) << c.name;
    EXPECT_EQ(*facts.upper, c.upper) << c.name;
    EXPECT_EQ(EmptyWindows(*facts.upper), c.windows) << c.name;
  }
}

// The same blank fixture with the part shown gives one empty area and twelve windows. Hidden, it
// must give no list, or a caller would take unknown memory for free.
TEST(PcFacts, UpperMemoryNotShownIsUnknownNotEmpty) {
  FixturePc pc;
  pc.hidden.insert(PcPart::UpperMemory);
  EXPECT_EQ(ReadPcFacts(pc).upper, std::nullopt);
}

// The default ReadsEmpty reads every byte of the range, the last one too.
TEST(PcFacts, DefaultReadsEmptyLooksAtEveryByte) {
  FixturePc pc;
  EXPECT_TRUE(pc.ReadsEmpty(0xC0000, 0x800));
  pc.bytes[0xC07FF] = 0xFE;
  EXPECT_FALSE(pc.ReadsEmpty(0xC0000, 0x800));
  // The end is exclusive: 7FFh bytes stop at C07FEh, just before the changed byte.
  EXPECT_TRUE(pc.ReadsEmpty(0xC0000, 0x7FF));
}

}  // namespace
}  // namespace volka::map
