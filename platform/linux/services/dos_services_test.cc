/*
 * Checks the DOS answers register by register, against a made-up personality and memory instead of
 * the host's own settings. The fixture maps two drives and has an EMS driver; the last test builds
 * a second memory without one to compare. Registers a call should leave alone or clear start with
 * non-zero values, so that a wrong write, or a missing one, shows.
 */
#include "platform/linux/services/dos_services.h"

#include <gtest/gtest.h>

#include "platform/dos_layout.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

class DosServicesTest : public ::testing::Test {
 protected:
  DosServicesTest() {
    dos.dosMajor = 3;
    dos.dosMinor = 10;
    dos.emsFreePages = 22;
    // C: leads to a directory that exists and D: to one that was never made, so a drive can fail
    // although it is mapped.
    dos.drives = {{'C', disk.Path()}, {'D', disk / "gone"}};
  }

  // Takes the block by value, so a caller can compare its own copy with the result.
  RegisterBlock Call21(RegisterBlock regs) const {
    DosServices(dos, memory).Int21(regs);
    return regs;
  }

  ScratchDir disk;
  DosPersonality dos;
  DosMemory memory{{}, {}, "/v", true};
};

TEST_F(DosServicesTest, AnswersInTheRegistersDosUses) {
  EXPECT_EQ(Call21({.ax = 0x3000}).ax, 0x0A03);  // AL major, AH minor
  EXPECT_EQ(Call21({.ax = 0x6200}).bx, DosMemory::PspSegment);
  const RegisterBlock ems = Call21({.ax = 0x3567});
  EXPECT_EQ(ems.es, DosMemory::EmsDriverSegment);
  EXPECT_EQ(ems.bx, EmsDriverEntry);
  // BX and ES start at 1, so the zeros expected for vector 08h must have been written by the call.
  EXPECT_EQ(Call21({.ax = 0x3508, .bx = 1, .es = 1}), (RegisterBlock{.ax = 0x3508}));

  // The clock runs on, so only the ranges can be tested.
  const RegisterBlock time = Call21({.ax = 0x2C00});
  EXPECT_LE(HighByte(time.cx), 23);
  EXPECT_LE(LowByte(time.cx), 59);
  EXPECT_LE(HighByte(time.dx), 59);
  EXPECT_LE(LowByte(time.dx), 99);

  const RegisterBlock unknown{.ax = 0x4B00, .bx = 2, .cx = 3, .dx = 4};
  EXPECT_EQ(Call21(unknown), unknown);
}

TEST_F(DosServicesTest, FreeSpaceOfMappedDrivesOnly) {
  // Drive 0 is the default drive, C:.
  for (const std::uint16_t drive : std::initializer_list<std::uint16_t>{0, 3}) {
    const RegisterBlock regs = Call21({.ax = 0x3600, .dx = drive});
    EXPECT_NE(regs.ax, 0xFFFF) << drive;
    EXPECT_EQ(regs.cx, 512) << drive;
    EXPECT_LE(regs.bx, regs.dx) << drive;
  }
  // A: is not mapped; D: is, to a directory that does not exist.
  for (const std::uint16_t drive : std::initializer_list<std::uint16_t>{1, 4, 27, 255}) {
    // 27 is the first number past Z:, and 255 the largest DL can hold.
    EXPECT_EQ(Call21({.ax = 0x3600, .dx = drive}).ax, 0xFFFF) << drive;
  }
}

TEST_F(DosServicesTest, ExpandedMemoryOnlyWithItsDriver) {
  RegisterBlock status{.ax = 0x4000};
  DosServices(dos, memory).Int67(status);
  EXPECT_EQ(status.ax, 0x0000);
  RegisterBlock pages{.ax = 0x4200};
  DosServices(dos, memory).Int67(pages);
  // Comparing the whole block also shows that no other register was touched.
  EXPECT_EQ(pages, (RegisterBlock{.ax = 0, .bx = 22, .dx = 22}));

  const DosMemory noDriver({}, {}, "/v", false);
  RegisterBlock untouched{.ax = 0x4200, .bx = 7};
  DosServices(dos, noDriver).Int67(untouched);
  EXPECT_EQ(untouched, (RegisterBlock{.ax = 0x4200, .bx = 7}));
  // The sevens must turn to zero: without a driver the vector is cleared, not left as it was.
  RegisterBlock vector{.ax = 0x3567, .bx = 7, .es = 7};
  DosServices(dos, noDriver).Int21(vector);
  EXPECT_EQ(vector.es, 0);
  EXPECT_EQ(vector.bx, 0);
}

}  // namespace
}  // namespace volka::gnulinux
