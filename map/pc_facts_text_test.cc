/*
 * Checks the text PcFactsText makes of facts built by hand, without a PcView behind them. One test
 * compares the whole text for a reference PC; others look for fragments, or start from default
 * facts, in which all three parts are unknown. The blanks between columns are part of the expected
 * strings, so a change to the table's layout shows up here. Line width and plain ASCII are checked
 * apart, over several machine names.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "map/facts_text.h"

namespace volka::map {
namespace {

// Counts bytes without the newline, which equals screen columns as long as the text is ASCII; an
// empty text gives 0.
std::size_t LongestLine(const std::string& text) {
  std::istringstream lines(text);
  std::size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  return longest;
}

// The newline is the only control character let through; a tab fails. Bytes from 80h up fail
// whether char is signed (they are below the blank) or unsigned (they are above the tilde).
bool Ascii(const std::string& text) {
  for (const char c : text) {
    if (c != '\n' && (c < ' ' || c > '~')) return false;
  }
  return true;
}

// What the reference PC (VOLKA_MACHINE=pc) says of itself.
PcFacts ReferencePc() {
  PcFacts facts;
  facts.masks = IrqMasks{0xB8, 0x9D};
  facts.bios = BiosPorts{{0x3F8, 0x2F8, 0, 0}, {0x378, 0, 0}};
  // The areas follow one another without a gap, as ReadPcFacts would give them: 32 + 32 + 64 + 64
  // KB fill C0000h to EFFFFh.
  facts.upper = std::vector<UpperArea>{{0xC0000, 0x8000, UpperKind::Rom},
                                       {0xC8000, 0x8000, UpperKind::Empty},
                                       {0xD0000, 0x10000, UpperKind::Answers},
                                       {0xE0000, 0x10000, UpperKind::Empty}};
  return facts;
}

TEST(PcFactsText, ReferencePc) {
  const std::string text = PcFactsText(ReferencePc(), "VOLKA_MACHINE=pc");
  EXPECT_EQ(text,
            "IRQs of VOLKA_MACHINE=pc, from the interrupt controllers' masks at 21h and A1h:\n"
            "   0 open    timer                          8 masked  real-time clock\n"
            "   1 open    keyboard                       9 open    IRQ 2 on the bus\n"
            "   2 open    cascade                       10 masked\n"
            "   3 masked  COM2 02F8h                    11 masked\n"
            "   4 masked  COM1 03F8h                    12 masked  PS/2 mouse\n"
            "   5 masked  LPT2                          13 open    coprocessor\n"
            "   6 open    floppy                        14 open    primary IDE\n"
            "   7 masked  LPT1 0378h                    15 masked  secondary IDE\n"
            "  open: the BIOS or a driver unmasked the line. masked: no one has yet; a\n"
            "  driver may unmask its line only when its device is opened, so a masked line\n"
            "  is a candidate, not a promise.\n"
            "\n"
            "COM and LPT ports of VOLKA_MACHINE=pc, from the BIOS data area (0040:0000):\n"
            "  COM1 03F8h  COM2 02F8h  LPT1 0378h\n"
            "\n"
            "Upper memory C0000h-EFFFFh of VOLKA_MACHINE=pc, from reads of it as memory:\n"
            "  C0000h-C7FFFh  option ROM, 32 KB\n"
            "  C8000h-CFFFFh  empty (reads FFh), 32 KB\n"
            "  D0000h-DFFFFh  answers, no ROM signature (RAM, page frame, shadow), 64 KB\n"
            "  E0000h-EFFFFh  empty (reads FFh), 64 KB\n"
            "  Empty 16 KB windows, where a card's ROM or RAM can go: C8000h CC000h E0000h\n"
            "  E4000h E8000h EC000h\n");
}

// With an empty name the title drops its " of " as well. The newline at the head of the later two
// fragments ties the title to the start of a line.
TEST(PcFactsText, ThisPcsTitlesNameOnlyTheSource) {
  const std::string text = PcFactsText(ReferencePc(), "");
  EXPECT_TRUE(text.starts_with("IRQs, from the interrupt controllers' masks at 21h and A1h:\n"))
      << text;
  EXPECT_NE(text.find("\nCOM and LPT ports, from the BIOS data area (0040:0000):\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nUpper memory C0000h-EFFFFh, from reads of it as memory:\n"),
            std::string::npos)
      << text;
}

// Title and reason form one sentence that is broken at a blank before column 80 and continued
// under two blanks.
TEST(PcFactsText, UnknownPartsAreOneStatementEach) {
  struct Case {
    MasksUnknown why;
    const char* irqs;
  };
  const Case cases[] = {
      {MasksUnknown::NotShown,
       "IRQs, from the interrupt controllers' masks at 21h and A1h: unknown (the PC\n"
       "  cannot show them)\n"},
      {MasksUnknown::AllOpen,
       "IRQs, from the interrupt controllers' masks at 21h and A1h: unknown (the masks\n"
       "  read 00h, every line open)\n"},
      {MasksUnknown::NoController,
       "IRQs, from the interrupt controllers' masks at 21h and A1h: unknown (the masks\n"
       "  read FFh, no controller answers)\n"},
  };
  for (const Case& c : cases) {
    PcFacts facts;
    // The masks stay empty, so only the reason in the first block differs from case to case.
    facts.masksUnknown = c.why;
    EXPECT_EQ(PcFactsText(facts, ""),
              std::string(c.irqs) +
                  "\n"
                  "COM and LPT ports, from the BIOS data area (0040:0000): unknown (the PC cannot\n"
                  "  show it)\n"
                  "\n"
                  "Upper memory C0000h-EFFFFh, from reads of it as memory: unknown (the PC cannot\n"
                  "  show it)\n");
  }
}

TEST(PcFactsText, OwnersFromTheBiosTableElseTheUsualOnes) {
  PcFacts facts;
  facts.masks = IrqMasks{0xFF, 0x00};
  // COM2 is missing, so IRQ 3 names COM4 alone, while COM1 and COM3 share IRQ 4 and are joined by
  // a slash. LPT1 is 0, so IRQ 7 falls back to its usual owner, without a port.
  facts.bios = BiosPorts{{0x3F8, 0, 0x3E8, 0x2E8}, {0, 0x278, 0}};
  const std::string text = PcFactsText(facts, "");
  EXPECT_NE(text.find("   3 masked  COM4 02E8h "), std::string::npos) << text;
  EXPECT_NE(text.find("   4 masked  COM1 03F8h/COM3 03E8h "), std::string::npos) << text;
  EXPECT_NE(text.find("   5 masked  LPT2 0278h "), std::string::npos) << text;
  EXPECT_NE(text.find("   7 masked  LPT1 "), std::string::npos) << text;  // the BIOS has none
  EXPECT_NE(text.find("  15 open    secondary IDE\n"), std::string::npos) << text;
  // A table that was read but lists no port is "none", not "unknown", and IRQ 4 goes back to its
  // usual owners.
  facts.bios = BiosPorts{};
  const std::string none = PcFactsText(facts, "");
  EXPECT_NE(none.find("   4 masked  COM1/COM3 "), std::string::npos) << none;
  EXPECT_NE(none.find("(0040:0000):\n  none\n"), std::string::npos) << none;
}

TEST(PcFactsText, EveryLineFitsWhateverTheMachinesName) {
  PcFacts full = ReferencePc();
  // A port takes 12 columns with its two blanks: six make 72, a seventh would make 84 and pass 79,
  // so LPT3 starts a new line.
  full.bios = BiosPorts{{0x3F8, 0x2F8, 0x3E8, 0x2E8}, {0x378, 0x278, 0x3BC}};
  // With no empty area there is no window either, which brings out the footer's "none".
  full.upper = std::vector<UpperArea>{{0xC0000, 0x30000, UpperKind::Answers}};
  // Default facts, so the statements for unknown parts are fitted to the width too.
  const PcFacts unknown;
  // The path with blanks can be broken at one; the 120 letters have none and are cut hard. In the
  // last name the two bytes of the accented letter and the tab become a question mark each.
  const std::string names[] = {
      "", "VOLKA_MACHINE=pc",
      "VOLKA_MACHINE=/home/someone/a rather long directory name/of profiles/qemu-isa-pc.profile",
      "VOLKA_MACHINE=" + std::string(120, 'x'), "VOLKA_MACHINE=caf\xC3\xA9\t.profile"};
  for (const std::string& name : names) {
    for (const PcFacts* facts : std::initializer_list<const PcFacts*>{&full, &unknown}) {
      const std::string text = PcFactsText(*facts, name);
      EXPECT_LE(LongestLine(text), 79u) << text;
      EXPECT_TRUE(Ascii(text)) << text;
    }
  }
  const std::string text = PcFactsText(full, "");
  EXPECT_NE(text.find("(0040:0000):\n  COM1 03F8h  COM2 02F8h  COM3 03E8h  COM4 02E8h  LPT1 0378h"
                      "  LPT2 0278h\n  LPT3 03BCh\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("  Empty 16 KB windows, where a card's ROM or RAM can go: none\n")) << text;
}

TEST(PcFactsText, UsualIrqOwners) {
  EXPECT_EQ(UsualIrqOwner(0), "timer");
  EXPECT_EQ(UsualIrqOwner(9), "IRQ 2 on the bus");
  EXPECT_EQ(UsualIrqOwner(10), "");
  EXPECT_EQ(UsualIrqOwner(15), "secondary IDE");
  EXPECT_EQ(UsualIrqOwner(16), "");
}

}  // namespace
}  // namespace volka::map
