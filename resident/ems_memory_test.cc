/*
 * Checks driver detection and the free byte count on a test double, first with various page counts
 * and then with a manager that reports errors.
 */
#include "resident/ems_memory.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/double/test_double.h"

namespace volka {
namespace {

TEST(EmsMemoryTest, FreeBytesFromUnallocatedPages) {
  struct Case {
    std::optional<std::uint16_t> pages;
    bool present;
    std::uint32_t freeBytes;
  };
  // No driver and a driver with no free pages both give 0 bytes, and only EmsDriverPresent tells
  // them apart. Otherwise a page is 16384 bytes, so 21 pages give 344064.
  const Case cases[] = {
      {std::nullopt, false, 0}, {0, true, 0},          {21, true, 344064},
      {22, true, 360448},       {1024, true, 16777216},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    dos.SetEmsPages(c.pages);
    EXPECT_EQ(EmsDriverPresent(dos), c.present);
    EXPECT_EQ(EmsFreeBytes(dos), c.freeBytes);
  }
}

// A manager whose driver is there but answers one function with an error in AH.
class FailingEms : public TestDouble {
 public:
  explicit FailingEms(std::uint16_t failingFunction) : failing_(failingFunction) {}
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override {
    if (vector == 0x67 && regs.ax == failing_) {
      regs.ax = 0x8000;  // internal error of the manager
      // A plausible page count beside the error: code that ignored AH would report 1638400 bytes
      // instead of 0.
      regs.bx = 100;
      return;
    }
    TestDouble::Interrupt(vector, regs);
  }

 private:
  std::uint16_t failing_;
};

TEST(EmsMemoryTest, AManagerReportingAnErrorOffersNothing) {
  FailingEms badStatus(0x4000);
  EXPECT_TRUE(EmsDriverPresent(badStatus));
  EXPECT_FALSE(EmsStatusOk(badStatus));
  EXPECT_EQ(EmsFreeBytes(badStatus), 0u);

  // The status call succeeds here, so the zero must come from the check after the page count call.
  FailingEms badCount(0x4200);
  EXPECT_TRUE(EmsStatusOk(badCount));
  EXPECT_EQ(EmsFreeBytes(badCount), 0u);
}

}  // namespace
}  // namespace volka
