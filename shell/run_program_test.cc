/*
 * Runs the whole program on a test double and checks the exit code and the screen.
 */
#include "shell/run_program.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace volka
