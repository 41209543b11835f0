/*
 * Runs SAMPLE command lines against the platform double and checks what the installation leaves
 * behind: screen text, swap path, memory adjustments, request identity and timer. The steps under
 * test come in a fixed order: presence check, swap space check, settings display, then going
 * resident. An error therefore shows by what is missing after it, such as no settings on the
 * screen when space runs out. RunResident gives no exit code when the copy is still resident at
 * the end of the script.
 */
#include "resident/install_sampler.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/double/test_double.h"
#include "shell/identity.h"
#include "test_support/resident_run.h"

namespace volka {
namespace {

// Follows the swap line when the image goes to a file; with EMS it must be absent.
const std::string Warning = std::string(20, ' ') + "(very BAD idea... unless you use a RAM disk)\r\n";

TEST(InstallSamplerTest, GoesResidentWithTheJobsSettings) {
  TestDouble dos;
  dos.SetEnvironment({"TMP=d:\\tmp"});
  // Drive 4 is D:, the drive TMP names. 50000 * 7 * 1 = 350000 bytes is exactly SwapThreshold,
  // which is enough because the comparison is "less than".
  dos.SetDiskFree(4, 50000, 7, 1);
  dos.SetEmsPages(std::nullopt);
  EXPECT_EQ(RunResident(dos, "M2 SAMPLE 18 $300 16"), std::nullopt);

  // The range end is inclusive: $300 with 16 ports ends at $300 + 16 - 1 = $30F.
  EXPECT_EQ(dos.Screen(), std::string(Banner) + "\r\n\r\n" +
                              "TSR Swap area      : D:\\TMP\\~VOLKA.TMP file\r\n" + Warning +
                              "Sampled I/O range  : [$0300..$030F]\r\n"
                              "Sampling fr\x82quency : every 18 ticks (one tick is 1/18.2s)\r\n");
  EXPECT_TRUE(dos.WentResident());
  EXPECT_EQ(dos.ResidentSwapPath(), "D:\\TMP\\~VOLKA.TMP");
  EXPECT_EQ(dos.ResidentImageSize(), sizeof(ResidentImage));
  // The order counts: the block is first cut by more than it can give up, then grown by 8 KB.
  EXPECT_EQ(dos.MemoryAdjustments(), (std::vector<std::int32_t>{-655360, 8192}));
  EXPECT_EQ(dos.RequestIdentity(), std::make_pair(SignatureAX, SignatureDX));
  EXPECT_EQ(dos.TimerTicks(), 18u);
  EXPECT_TRUE(dos.PortReads().empty()) << "nothing is sampled before the first timer wake";
}

// Method 2 reads each port twice in a row, so two ports give four reads for one wake.
TEST(InstallSamplerTest, TheFirstTimerWakeSamplesWithTheFixedMethod) {
  TestDouble dos;
  dos.ScriptWake(WakeKind::Timer);
  EXPECT_EQ(RunResident(dos, "M2 SAMPLE 1 $378 2"), std::nullopt);
  EXPECT_EQ(dos.PortReads(), (std::vector<std::uint16_t>{0x378, 0x378, 0x379, 0x379}));
}

TEST(InstallSamplerTest, PresenceCheckDecides) {
  struct Case {
    const char* name;
    std::function<void(RegisterBlock&)> multiplex;
    bool installs;
  };
  // An answer is any change in AX, BX or DX. A changed CX alone does not stop the installation,
  // while AX = 0 does, although that copy never sets AnswerCode.
  const Case cases[] = {
      {"nobody", [](RegisterBlock&) {}, true},
      {"another program's handler", [](RegisterBlock& regs) { regs.cx = 0x1234; }, true},
      {"a resident copy", [](RegisterBlock& regs) { regs.bx = AnswerCode; }, false},
      {"a copy that cannot run now", [](RegisterBlock& regs) { regs.ax = 0; }, false},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    std::optional<RegisterBlock> sent;
    dos.SetMultiplexHandler([&](RegisterBlock& regs) {
      sent = regs;
      c.multiplex(regs);
    });
    const std::optional<int> exitCode = RunResident(dos, "SAMPLE 18 $300");
    ASSERT_TRUE(sent) << c.name;
    EXPECT_EQ(sent->ax, SignatureAX);
    EXPECT_EQ(sent->dx, SignatureDX);
    EXPECT_EQ(sent->bx, 0);
    EXPECT_EQ(dos.WentResident(), c.installs) << c.name;
    if (!c.installs) {
      EXPECT_EQ(exitCode, 14) << c.name;
      EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Program already installed!") << c.name;
    }
  }
}

// An EMS page is 16 KB: 22 pages are 360448 bytes and suffice, 21 are 344064 and do not. On disk
// 2071 * 169 = 349999 is one byte short, 50000 * 7 = 350000 just enough.
TEST(InstallSamplerTest, SwapSpaceThreshold) {
  const std::optional<std::uint16_t> noEms;
  struct Case {
    std::optional<std::uint16_t> emsPages;
    std::uint16_t clusters, sectorsPerCluster, bytesPerSector;  // free space of C:
    const char* swapLine;  // nullptr: error 115
  };
  const Case cases[] = {
      {22, 0, 1, 1, "EMS memory"},
      {22, 2071, 169, 1, "EMS memory"},
      {21, 50000, 7, 1, "C:\\~VOLKA.TMP file"},
      {21, 2071, 169, 1, nullptr},
      {0, 50000, 7, 1, "C:\\~VOLKA.TMP file"},
      {noEms, 50000, 7, 1, "C:\\~VOLKA.TMP file"},
      {noEms, 65535, 64, 1024, "C:\\~VOLKA.TMP file"},  // over 2 GiB free
      {noEms, 2071, 169, 1, nullptr},
      {noEms, 0, 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    dos.SetEmsPages(c.emsPages);
    dos.SetDiskFree(3, c.clusters, c.sectorsPerCluster, c.bytesPerSector);
    const std::optional<int> exitCode = RunResident(dos, "SAMPLE 18 $300");
    const std::string label = (c.emsPages ? std::to_string(*c.emsPages) : "no") + " pages, " +
                              std::to_string(std::uint32_t{c.clusters} * c.sectorsPerCluster *
                                             c.bytesPerSector) + " bytes";
    if (c.swapLine == nullptr) {
      EXPECT_EQ(exitCode, 15) << label;
      EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Not enough space for swap area (EMS or disk)!")
          << label << ": raised before the settings are shown";
      EXPECT_FALSE(dos.WentResident());
      continue;
    }
    EXPECT_EQ(exitCode, std::nullopt) << label;
    const std::string line = std::string("TSR Swap area      : ") + c.swapLine + "\r\n";
    EXPECT_NE(dos.Screen().find(line), std::string::npos) << label;
    // Of the page counts used here, 22 alone selects EMS, so the warning must be missing for it
    // and present for the others.
    EXPECT_EQ(dos.Screen().find(Warning) != std::string::npos, c.emsPages != 22u) << label;
    EXPECT_EQ(dos.ResidentSwapPath(), "C:\\~VOLKA.TMP") << "the service is offered the file always";
  }
}

// A swap file that cannot be created: the service faults and nothing stays.
class NoSwapDirectory : public TestDouble {
 public:
  // Throws without calling the base class, so the double never records a resident copy.
  void GoResident(std::string_view, std::span<const std::byte>) override {
    throw Fault{FaultNumber::PathNotFound, 0x3C};
  }
};

TEST(InstallSamplerTest, SwapFileFaultComesAfterTheSettings) {
  NoSwapDirectory dos;
  dos.SetEmsPages(std::nullopt);
  dos.SetDiskFree(5, 50000, 7, 1);
  dos.SetEnvironment({"TMP=e:\\missing"});
  // Fault 3 ends with 159, that is 156 more, the same distance as between fault 5 and exit code
  // 161.
  EXPECT_EQ(RunResident(dos, "SAMPLE 18 $300"), 159);
  const std::string& screen = dos.Screen();
  const std::string errorLine = "Z&O Volkaport: Error #3 at address $0000003C!";
  // Keeps the subtraction in the next check from wrapping round when the screen text is too short.
  ASSERT_GE(screen.size(), errorLine.size());
  EXPECT_EQ(screen.substr(screen.size() - errorLine.size()), errorLine);
  EXPECT_NE(screen.find("E:\\MISSING\\~VOLKA.TMP file\r\n"), std::string::npos);
  EXPECT_FALSE(dos.WentResident());
}

}  // namespace
}  // namespace volka
