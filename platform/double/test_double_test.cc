#include "platform/double/test_double.h"

#include <gtest/gtest.h>

#include <array>

#include "test_support/fault.h"

namespace volka {
namespace {

// As on every platform, a sleep closes what the wake left open; the double
// still counts such a file, so that a test sees the program forgot it.
TEST(TestDoubleTest, ASleepClosesTheFilesTheWakeLeftOpen) {
  TestDouble dos;
  dos.ScriptWake(WakeKind::Request);
  const std::array<std::byte, 4> image{};
  dos.GoResident("C:\\~VOLKA.TMP", image);
  const std::uint16_t handle = dos.CreateTextFile("VOLKA.RPT");
  dos.WriteHandle(handle, "line\r\n");
  EXPECT_THROW(dos.SleepUntilWake(), TestDouble::NoMoreWakes);
  EXPECT_EQ(dos.OpenFiles(), 1);
  EXPECT_EQ(dos.FileNamed("VOLKA.RPT")->content, "line\r\n");
  EXPECT_EQ(FaultOf([&] { dos.WriteHandle(handle, "late\r\n"); }),
            (Fault{FaultNumber::InvalidHandle, FaultLocation::WriteHandle}));
  ASSERT_EQ(dos.Answers().size(), 1u);
}

}  // namespace
}  // namespace volka
