/*
 * Checks the readers of the kernel's interrupt, DMA and memory listings, and the text sections
 * built on them. Saved listings from testdata go through the readers whole, while short strings in
 * the case tables try one form of line each. The reader tests compare parsed values and the number
 * of the first refused line. The section tests send text through ProcSectionText, which calls the
 * same readers, so a change in a reader can fail both groups. Most loops print the input or its
 * name on failure, to tell which case broke.
 */
#include "map/proc_facts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace volka::map {
namespace {

std::string Fixture(const std::string& name) {
  std::ifstream file(std::string(VOLKA_SOURCE_DIR) + "/map/testdata/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  // A file that cannot be opened also reads as empty, so this names the fixture instead of leaving
  // only a puzzling mismatch later on.
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

TEST(ReadInterrupts, TheNamesOfTheIsaLinesOfApicAndPicMachines) {
  const struct {
    std::string fixture;
    std::vector<std::pair<int, std::string>> requested;  // the rest are not
  } cases[] = {
      {"interrupts-apic-2cpu.txt",
       {{0, "timer"},
        {1, "i8042"},
        {4, "ttyS0"},
        {8, "rtc0"},
        {9, "acpi"},
        {11, "uhci_hcd:usb2, ehci_hcd:usb1, snd_hda_intel:card0"},
        {12, "i8042"},
        {14, "ata_piix"},
        {15, "ata_piix"}}},
      // Older kernels: no hardware line or type, the chip and flow as one
      // word ("XT-PIC-XT"), a name with a blank in it.
      {"interrupts-pic.txt",
       {{0, "timer"},
        {1, "keyboard"},
        {2, "cascade"},
        {3, "aha152x"},
        {5, "pcnet_cs"},
        {8, "rtc"},
        {12, "PS/2 Mouse"},
        {13, "fpu"},
        {14, "ide0"},
        {15, "ide1"}}},
  };
  for (const auto& c : cases) {
    IrqRequests requests;
    ASSERT_EQ(ReadInterrupts(Fixture(c.fixture), requests), std::nullopt) << c.fixture;
    IrqRequests expected;
    // Entries not listed stay nullopt, so the comparison of all 16 lines also catches a name given
    // to a line nobody requested.
    for (const auto& [irq, names] : c.requested) expected[irq] = names;
    for (int irq = 0; irq < 16; ++irq) {
      EXPECT_EQ(requests[irq], expected[irq]) << c.fixture << " IRQ " << irq;
    }
  }
}

TEST(ReadInterrupts, LinesOfAnotherFormAreNamed) {
  const struct {
    std::string text;
    std::optional<std::size_t> bad;
  } cases[] = {
      {"           CPU0\n  0:  5  IO-APIC   2-edge  timer\n", std::nullopt},
      // A header is the first line only; a line of counters needs its label.
      {"  0:  5  IO-APIC   2-edge  timer\n           CPU0\n", 2},
      {"           CPU0\n  0  5  IO-APIC  timer\n", 2},
      {"           CPU0\n\n", 2},
      {"           CPU0\n  : 5\n", 2},
      {"  CPU0 CPUx\n", 1},
      // Lines past the ISA ones and other counters are read over.
      {"  CPU0\n 99999999999999999999:  5  PCI-MSI  0-edge  x\n IPI0:  7  Rescheduling\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    IrqRequests requests;
    // ReadInterrupts fills a local array and moves it out only once every line has passed, so a
    // refusal must leave this value alone.
    requests[0] = "kept when refused";
    EXPECT_EQ(ReadInterrupts(c.text, requests), c.bad) << c.text;
    if (c.bad) {
      EXPECT_EQ(requests[0], "kept when refused");
    }
  }
}

TEST(ReadInterrupts, ReadingStopsAfterTheIsaLines) {
  const std::string header = "            CPU0       CPU1\n";
  const struct {
    std::string text;
    bool past;
  } cases[] = {
      {header, false},
      {header + "  15:  0  0  IO-APIC  15-edge  ata_piix\n", false},
      {header + "  15:  0  0  IO-APIC  15-edge  ata_piix\n  16:  0", false},  // not whole yet
      {header + "  16:  0  0  IO-APIC  16-fasteoi  ehci_hcd:usb1\n", true},
      {header + "   1:  0  0  IO-APIC  1-edge  i8042\n NMI:  0  0  Non-maskable interrupts\n", true},
  };
  // Text after the last LF is ignored, so the unfinished "16:  0" does not count, while the same
  // label on a whole line does. The NMI line counts too: any label that is not a number below 16
  // ends the ISA lines.
  for (const auto& c : cases) EXPECT_EQ(PastIsaLines(c.text), c.past) << c.text;
}

TEST(ReadDma, ChannelsAndTheirNames) {
  DmaRequests requests;
  ASSERT_EQ(ReadDma(Fixture("dma.txt"), requests), std::nullopt);
  DmaRequests expected;
  expected[2] = "floppy";
  expected[3] = "parport0";
  expected[4] = "cascade";
  EXPECT_EQ(requests, expected);
  // A copy saved with CR LF reads the same.
  DmaRequests saved;
  // The CR has to go before the name is taken, or the owner would be "floppy" with a CR at its
  // end.
  ASSERT_EQ(ReadDma(" 2: floppy\r\n 3: parport0\r\n 4: cascade\r\n", saved), std::nullopt);
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(ReadDma(" 4: cascade\nfloppy\n", requests), 2u);
  // A colon alone is not enough: the label before it must be all digits, and "x4" is not.
  EXPECT_EQ(ReadDma("x4: cascade\n", requests), 1u);
}

TEST(ReadIomem, UpperMemoryIsCutToTheWindowAndItsGapsClaimedByNothing) {
  UpperClaims claims;
  ASSERT_EQ(ReadIomem(Fixture("iomem.txt"), claims), std::nullopt);
  const std::vector<MemoryLine> expected = {
      {0xC0000, 0xC7FFF, "Video ROM"},
      {0xC8000, 0xC8FFF, "Adapter ROM"},
      {0xC9000, 0xCBFFF, "claimed by nothing"},  // in a PCI bus's window
      {0xCC000, 0xCFFFF, "Reserved"},
      {0xD0000, 0xDFFFF, "claimed by nothing"},
      {0xE0000, 0xEFFFF, "Reserved"},  // E0000h-FFFFFh, cut
  };
  // Fatal on purpose: the loop below indexes claims.lines by the expected size, and a shorter
  // result would be read past its end.
  ASSERT_EQ(claims.lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(claims.lines[i].first, expected[i].first) << i;
    EXPECT_EQ(claims.lines[i].last, expected[i].last) << i;
    EXPECT_EQ(claims.lines[i].what, expected[i].what) << i;
  }
  EXPECT_FALSE(claims.hidden);

  UpperClaims hidden;
  ASSERT_EQ(ReadIomem(Fixture("iomem-hidden.txt"), hidden), std::nullopt);
  // Hidden takes at least one entry, and all of them 0-0; a listing with no entries is not hidden.
  EXPECT_TRUE(hidden.hidden);
}

TEST(ReadIomem, NestingThatIsNotTidyStaysInItsHolder) {
  const struct {
    std::string text;
    std::vector<MemoryLine> lines;
  } cases[] = {
      {"", {{0xC0000, 0xEFFFF, "claimed by nothing"}}},
      // A range that holds the whole window, and one inside it that runs
      // past its holder: cut to the holder.
      {"00000000-ffffffff : PCI Bus 0000:00\n"
       "  000d0000-000d3fff : Reserved\n"
       "    000d2000-000dffff : card RAM\n"
       "  000d2000-000d5fff : late\n",
       {{0xC0000, 0xCFFFF, "claimed by nothing"},
        {0xD0000, 0xD1FFF, "Reserved"},
        {0xD2000, 0xD3FFF, "card RAM"},
        {0xD4000, 0xD5FFF, "late"},
        {0xD6000, 0xEFFFF, "claimed by nothing"}}},
      // Names like neighbours of one kind merge only when they touch.
      {"000c0000-000c3fff : Reserved\n000c4000-000c7fff : Reserved\n000c9000-000effff : Reserved\n",
       {{0xC0000, 0xC7FFF, "Reserved"},
        {0xC8000, 0xC8FFF, "claimed by nothing"},
        {0xC9000, 0xEFFFF, "Reserved"}}},
  };
  // In the second case the bus passes its owner's name down, so its gaps read "claimed by
  // nothing". "card RAM" is cut from DFFFFh to its holder's D3FFFh, and "late", which starts at
  // D2000h, gets only what is not yet emitted, from D4000h on. In the third, C3FFFh + 1 is C4000h,
  // so the first two ranges merge, but the gap at C8000h keeps the last one apart.
  for (const auto& c : cases) {
    UpperClaims claims;
    ASSERT_EQ(ReadIomem(c.text, claims), std::nullopt) << c.text;
    ASSERT_EQ(claims.lines.size(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(claims.lines[i].first, c.lines[i].first) << c.text << i;
      EXPECT_EQ(claims.lines[i].last, c.lines[i].last) << c.text << i;
      EXPECT_EQ(claims.lines[i].what, c.lines[i].what) << c.text << i;
    }
  }
  UpperClaims claims;
  EXPECT_EQ(ReadIomem("000c0000-000c7fff : Video ROM\n000c8000 : x\n", claims), 2u);
  EXPECT_EQ(ReadIomem("000c8000-000c0000 : backwards\n", claims), 1u);
  // Accepted in spite of its name: leading zeros add digits but no value, so this is C0000h. The
  // next line has a value that does not fit in 64 bits and is refused.
  EXPECT_EQ(ReadIomem("0000000000000000c0000-000c7fff : too long\n", claims), std::nullopt);
  EXPECT_EQ(ReadIomem("100000000000000000-1 : past 64 bits\n", claims), 1u);
}

// Names an owner for IRQ 4 alone; the empty answer for the others must leave a bare "-" with no
// parentheses.
std::string_view Usual(int irq) { return irq == 4 ? "COM1/COM3" : ""; }

TEST(ProcSectionText, TheSectionsAndWhatTheyCannotTell) {
  const std::string irqs =
      ProcSectionText(ProcFile::Interrupts, Fixture("interrupts-apic-2cpu.txt"), "/proc/interrupts");
  // IRQ 11 shows the cut at 25 bytes: "uhci_hcd:usb2, ehci_hcd:u" is what remains of three joined
  // names, with no mark added.
  EXPECT_TRUE(irqs.starts_with("IRQs, from /proc/interrupts:\n"
                               "   0 in use  timer                          8 in use  rtc0\n"
                               "   1 in use  i8042                          9 in use  acpi\n"
                               "   2 -                                     10 -\n"
                               "   3 -                                     11 in use  uhci_hcd:usb2, ehci_hcd:u\n"))
      << irqs;
  EXPECT_NE(irqs.find("a device without a Linux driver"), std::string::npos) << irqs;
  EXPECT_NE(irqs.find("only while its device is"), std::string::npos) << irqs;
  // No `usual` function was passed, so the legend must not explain parentheses that the table does
  // not have.
  EXPECT_EQ(irqs.find("usual owner"), std::string::npos) << irqs;

  // The usual owner, softly, where no driver requested the line.
  const std::string usual = ProcSectionText(ProcFile::Interrupts, "  CPU0\n", "saved", Usual);
  EXPECT_NE(usual.find("\n   4 -       (COM1/COM3)                   12 -\n"), std::string::npos)
      << usual;
  EXPECT_NE(usual.find("(name): the line's usual owner"), std::string::npos) << usual;

  const std::string dma = ProcSectionText(ProcFile::Dma, Fixture("dma.txt"), "/proc/dma");
  EXPECT_TRUE(dma.starts_with("DMA channels, from /proc/dma:\n"
            "   0 -                                      4 in use  cascade\n"
            "   1 -                                      5 -\n"
            "   2 in use  floppy                         6 -\n"
            "   3 in use  parport0                       7 -\n"
            "  in use: a driver requested the channel. -: no driver requested it now; a card\n"))
      << dma;

  const std::string upper = ProcSectionText(ProcFile::Iomem, Fixture("iomem.txt"), "/proc/iomem");
  EXPECT_TRUE(upper.starts_with("Upper memory C0000h-EFFFFh, from /proc/iomem:\n"
                                "  C0000h-C7FFFh  Video ROM\n"
                                "  C8000h-C8FFFh  Adapter ROM\n"
                                "  C9000h-CBFFFh  claimed by nothing\n"))
      << upper;
  // The semicolon ties the match to the footer, because "Reserved" by itself also names ranges in
  // the table.
  EXPECT_NE(upper.find("Reserved;"), std::string::npos) << upper;

  const struct {
    ProcFile file;
    std::string text;
    std::string section;
  } unknown[] = {
      {ProcFile::Iomem, Fixture("iomem-hidden.txt"),
       "Upper memory C0000h-EFFFFh, from /proc/iomem: unknown (addresses shown to root only)\n"},
      {ProcFile::Interrupts, "", "IRQs, from /proc/interrupts: unknown (/proc/interrupts is empty)\n"},
      {ProcFile::Dma, "", "DMA channels, from /proc/dma: unknown (/proc/dma is empty)\n"},
      {ProcFile::Dma, " 4: cascade\nfloppy\n",
       "DMA channels, from /proc/dma: unknown (/proc/dma:2: not a line of /proc/dma)\n"},
      {ProcFile::Interrupts, "timer\n",
       "IRQs, from /proc/interrupts: unknown (/proc/interrupts:1: not a line of "
       "/proc/interrupts)\n"},
      {ProcFile::Iomem, "Video ROM\n",
       "Upper memory C0000h-EFFFFh, from /proc/iomem: unknown (/proc/iomem:1: not a line of "
       "/proc/iomem)\n"},
  };
  // Empty text is answered before a reader is called, although ReadIomem itself takes it as a
  // window without claims. For a bad line the message gives the source and line number first, then
  // the file whose format was expected.
  for (const auto& c : unknown) {
    const std::string source = c.file == ProcFile::Interrupts ? "/proc/interrupts"
                               : c.file == ProcFile::Dma      ? "/proc/dma"
                                                              : "/proc/iomem";
    EXPECT_EQ(ProcSectionText(c.file, c.text, source), c.section);
  }
}

// A driver's name comes from elsewhere: no control byte reaches the
// terminal, and a long one is cut at a whole character.
TEST(ProcSectionText, OutsideNamesAreShownSafelyAndCut) {
  // Each control byte becomes four visible characters, while the two bytes of the accented letter
  // pass unchanged. The result is 18 bytes long, so the cut at 25 does not touch it.
  const std::string irqs = ProcSectionText(
      ProcFile::Interrupts, "  CPU0\n  5:  1  XT-PIC  \x1B]0;x\x07 caf\xC3\xA9\n", "f");
  EXPECT_NE(irqs.find("   5 in use  \\x1B]0;x\\x07 caf\xC3\xA9"), std::string::npos) << irqs;
  // The name is 28 bytes, and byte 25 is the second half of the first accented letter. The cut
  // steps back to 24, dropping that letter whole instead of leaving half of it.
  const std::string cut = ProcSectionText(
      ProcFile::Dma, " 7: " + std::string(24, 'a') + "\xC3\xA9\xC3\xA9\n", "f");
  EXPECT_NE(cut.find("   7 in use  " + std::string(24, 'a') + "\n"), std::string::npos) << cut;
  // Memory names may have 40 bytes with the mark included, so 37 letters and "..." remain. The
  // escape sequence lies beyond the cut.
  const std::string upper = ProcSectionText(
      ProcFile::Iomem, "000c8000-000cbfff : " + std::string(50, 'r') + "\x1B[2J\n", "f");
  EXPECT_NE(upper.find("  C8000h-CBFFFh  " + std::string(37, 'r') + "...\n"), std::string::npos)
      << upper;
  for (const std::string& text : {irqs, cut, upper}) {
    EXPECT_EQ(text.find_first_of("\x07\x1B"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace volka::map
