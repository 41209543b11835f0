/*
 * Checks the facts of described PCs at two levels: the PcFacts that ReadPcFacts takes from a
 * ProfilePcView, and the finished text and problem from ProfileFactsText. FactsOf gives the first
 * for a selector. Small profiles are written to a scratch directory; the larger cases use the
 * built-in PC and a profile under VOLKA_PROFILES_DIR.
 */
#include "map/profile_pc_view.h"

#include <gtest/gtest.h>

#include <string>

#include "map/facts_text.h"
#include "test_support/scratch_dir.h"

namespace volka::map {
namespace {

constexpr UpperKind Rom = UpperKind::Rom, Empty = UpperKind::Empty, Answers = UpperKind::Answers;

PcFacts FactsOf(const std::string& selector) {
  gnulinux::Machine machine = gnulinux::LoadMachine(selector.c_str(), "/tmp");
  EXPECT_FALSE(machine.startFault) << machine.startProblem;
  ProfilePcView pc(std::move(machine));
  return ReadPcFacts(pc);
}

TEST(ProfilePcView, TheReferencePc) {
  // Filled beforehand to show that success clears it.
  std::string problem = "stale";
  const std::string text = ProfileFactsText("pc", problem);
  EXPECT_EQ(problem, "");
  EXPECT_TRUE(text.starts_with(
      "IRQs of VOLKA_MACHINE=pc, from the interrupt controllers' masks at 21h and A1h:\n"
      "   0 open    timer                          8 masked  real-time clock\n"
      "   1 open    keyboard                       9 open    IRQ 2 on the bus\n"))
      << text;
  EXPECT_NE(text.find("   4 masked  COM1 03F8h                    12 masked  PS/2 mouse\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nCOM and LPT ports of VOLKA_MACHINE=pc, from the BIOS data area "
                      "(0040:0000):\n  COM1 03F8h  COM2 02F8h  LPT1 0378h\n"),
            std::string::npos)
      << text;
  // The 16 KB gap at CC000h gives one window and the 64 KB gap at E0000h gives four, hence five in
  // the list.
  EXPECT_TRUE(text.ends_with(
      "\nUpper memory C0000h-EFFFFh of VOLKA_MACHINE=pc, from reads of it as memory:\n"
      "  C0000h-C7FFFh  option ROM, 32 KB\n"
      "  C8000h-CBFFFh  option ROM, 16 KB\n"
      "  CC000h-CFFFFh  empty (reads FFh), 16 KB\n"
      "  D0000h-DFFFFh  answers, no ROM signature (RAM, page frame, shadow), 64 KB\n"
      "  E0000h-EFFFFh  empty (reads FFh), 64 KB\n"
      "  Empty 16 KB windows, where a card's ROM or RAM can go: CC000h E0000h E4000h\n"
      "  E8000h EC000h\n"))
      << text;
}

// The QEMU PC as measured at the FreeDOS prompt: no window is left.
TEST(ProfilePcView, TheQemuPcsProfile) {
  const PcFacts facts = FactsOf(VOLKA_PROFILES_DIR "/qemu-isa-pc.profile");
  // A set bit masks its line: B8h is 1011 1000, so IRQs 3, 4, 5 and 7 are masked; 8Eh is 1000
  // 1110, so 9, 10, 11 and 15 are.
  EXPECT_EQ(facts.masks, (IrqMasks{0xB8, 0x8E}));
  EXPECT_EQ(facts.bios, (BiosPorts{{0x3F8, 0x2F8, 0, 0}, {0x378, 0, 0}}));
  // The three areas touch: C0000h + A000h = CA000h, + 1E000h = E8000h, + 8000h = F0000h. Nothing
  // between them is left to be a window.
  const std::vector<UpperArea> upper = {
      {0xC0000, 0xA000, Rom}, {0xCA000, 0x1E000, Answers}, {0xE8000, 0x8000, Rom}};
  EXPECT_EQ(facts.upper, upper);
  EXPECT_TRUE(EmptyWindows(upper).empty());
}

TEST(ProfilePcView, WhatAProfileDoesNotDescribeIsUnknown) {
  const gnulinux::ScratchDir scratch;
  struct Case {
    const char* text;
    std::optional<IrqMasks> masks;
    // Compared only when masks has no value; the other cases hold a filler.
    MasksUnknown why;
    std::optional<BiosPorts> bios;
    std::optional<std::vector<UpperArea>> upper;
  };
  // Addresses in rom and ram lines are segments and lengths are KB: ram EF80 2 starts at EF800h
  // and takes 800h bytes, which leaves 2F800h empty bytes from C0000h. The two adjoining ROMs of
  // the last case stay two areas. There A1h is not described and reads FFh.
  const Case cases[] = {
      {"port 3F8 00\n", std::nullopt, MasksUnknown::NoController, std::nullopt, std::nullopt},
      {"floating 00\n", std::nullopt, MasksUnknown::AllOpen, std::nullopt, std::nullopt},
      // A capture that did not read the masks cannot show them.
      {"captured 200-3FF\nport 21 B8\nport A1 9D\n", std::nullopt, MasksUnknown::NotShown,
       std::nullopt, std::nullopt},
      {"captured 0-3FF\nport 21 B8\nport A1 9D\nbios 0 0 0 0 3BC 0 0\nram EF80 2\n",
       IrqMasks{0xB8, 0x9D}, MasksUnknown::NotShown, BiosPorts{{}, {0x3BC, 0, 0}},
       std::vector<UpperArea>{{0xC0000, 0x2F800, Empty}, {0xEF800, 0x800, Answers}}},
      {"port 21 FE\nrom C000 2\nrom C080 2\n", IrqMasks{0xFE, 0xFF}, MasksUnknown::NotShown,
       std::nullopt,
       std::vector<UpperArea>{{0xC0000, 0x800, Rom}, {0xC0800, 0x800, Rom},
                              {0xC1000, 0x2F000, Empty}}},
  };
  for (const Case& c : cases) {
    scratch.MakeFile("small.profile", c.text);
    const PcFacts facts = FactsOf(scratch / "small.profile");
    EXPECT_EQ(facts.masks, c.masks) << c.text;
    if (!c.masks) {
      EXPECT_EQ(facts.masksUnknown, c.why) << c.text;
    }
    EXPECT_EQ(facts.bios, c.bios) << c.text;
    EXPECT_EQ(facts.upper, c.upper) << c.text;
  }
  std::string problem;
  // The file still holds the last case, as each pass wrote over the same name.
  EXPECT_EQ(ProfileFactsText((scratch / "small.profile").c_str(), problem),
            PcFactsText(FactsOf(scratch / "small.profile"),
                        "VOLKA_MACHINE=" + scratch / "small.profile"));
  EXPECT_EQ(problem, "");
}

TEST(ProfilePcView, ARefusedProfileOrThisComputer) {
  const gnulinux::ScratchDir scratch;
  scratch.MakeFile("bad.profile", "port 21 B8\nrom C840 16\n");
  std::string problem;
  EXPECT_EQ(ProfileFactsText((scratch / "bad.profile").c_str(), problem), "");
  // C840h is 40h past a multiple of 80h; 80h paragraphs of 16 bytes make the 2 KB.
  EXPECT_EQ(problem, "VOLKA_MACHINE=" + scratch / "bad.profile" +
                         ": line 2: 'C840' is not on a 2 KB boundary (a multiple of 80)");
  EXPECT_EQ(ProfileFactsText((scratch / "missing.profile").c_str(), problem), "");
  EXPECT_EQ(problem, "VOLKA_MACHINE=" + scratch / "missing.profile" + ": No such file or directory");
  // This computer's own ports and memory are never read here.
  for (const char* selector : {static_cast<const char*>(nullptr), "", "host"}) {
    // Set again each time, since the call must clear it even though it returns before a profile is
    // loaded.
    problem = "stale";
    EXPECT_EQ(ProfileFactsText(selector, problem), "");
    EXPECT_EQ(problem, "");
  }
}

}  // namespace
}  // namespace volka::map
