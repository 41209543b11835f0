#include "shell/run_program.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/double/test_double.h"
#include "test_support/program_run.h"

namespace volka {
namespace {

TEST(RunProgramTest, SurveysEndWithZeroWhateverTheVerdicts) {
  for (const char* tail : {"FREE", "USED", "$300", "M3 0 1", "$3F8 8"}) {
    TestDouble dos;
    dos.SetPortSequence(0x300, {1, 2, 3});
    EXPECT_EQ(RunWithTail(dos, tail), 0) << tail;
    EXPECT_EQ(dos.Screen(), "") << tail;
  }
}

TEST(RunProgramTest, OutOfMemoryIsAFault) {
  class Exhausted : public TestDouble {
   public:
    // Fails inside the survey, at the first port read, well after start-up.
    std::uint8_t PortIn(std::uint16_t) override { throw std::bad_alloc(); }
  } dos;
  // Running out of memory counts as fault 8, and faults exit with 156 added: 8 + 156 = 164.
  EXPECT_EQ(RunWithTail(dos, "FREE"), 164);
  EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Error #8 at address $00000000!");
}

// A machine that holds only the survey's part of the program at first:
// counts the requests for the rest and, when told, refuses them as a file
// that cannot be read does.
class PartlyLoaded : public TestDouble {
 public:
  std::optional<Fault> refusal;
  int requests = 0;
  const void* BringInWholeProgram(const void* entries) override {
    ++requests;
    if (refusal) RaiseFault(*refusal);
    return entries;
  }
};

TEST(RunProgramTest, OnlyCommandsOtherThanSurveysAskForTheRest) {
  const struct {
    const char* tail;
    bool asks;
  } cases[] = {
      {"FREE", false},   {"USED", false},   {"$3F8 8", false},       {"M2 $0 1023", false},
      {"$400", false},   {"HELP", true},    {"", true},              {"SAMPLE 18 $3F8 8", true},
      {"REPORT", true},  {"RESET", true},   {"STATUS", true},        {"UNLOAD", true},
  };
  for (const auto& c : cases) {
    PartlyLoaded dos;
    try {
      RunWithTail(dos, c.tail);
    } catch (const TestDouble::NoMoreWakes&) {
      // SAMPLE's copy, resident, has no wake scripted.
    }
    EXPECT_EQ(dos.requests > 0, c.asks) << c.tail;
  }
}

// The rest not read (the file renamed since the start, its floppy out): the
// command ends with the fault's line, and nothing of its work is done.
TEST(RunProgramTest, RestThatCannotBeBroughtInEndsTheCommandWithNothingDone) {
  for (const char* tail : {"HELP", "?", "SAMPLE 18 $3F8 8", "REPORT", "STATUS", "UNLOAD"}) {
    PartlyLoaded dos;
    dos.refusal = Fault{2, FaultLocation::OpenFile};
    dos.AddFile("VOLKA.RPT", "old report\r\n");
    EXPECT_EQ(RunWithTail(dos, tail), 2 + 156) << tail;
    EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Error #2 at address $0000003D!") << tail;
    EXPECT_FALSE(dos.WentResident()) << tail;
    EXPECT_EQ(dos.Files().size(), 1u) << tail;  // no backup, no swap file
    EXPECT_EQ(dos.FileNamed("VOLKA.RPT")->content, "old report\r\n") << tail;
    EXPECT_EQ(dos.StdOut(), "") << tail;
  }
}

}  // namespace
}  // namespace volka
