/*
 * Checks the time text against known seconds since 1970, and the machine text against files made
 * in a scratch directory, so the result does not depend on the computer's own DMI data.
 */
#include "capture/host_description.h"

#include <gtest/gtest.h>

#include "test_support/scratch_dir.h"

namespace volka::capture {
namespace {

TEST(HostDescriptionTest, CaptureTimeIsUtc) {
  EXPECT_EQ(CaptureTime(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(CaptureTime(1777629600), "2026-05-01 10:00:00 UTC");
}

TEST(HostDescriptionTest, TheMachineFromTheDmiFilesThatCanBeRead) {
  gnulinux::ScratchDir dmi;
  dmi.MakeFile("sys_vendor", "QEMU\n");
  dmi.MakeFile("product_name", "Standard PC (i440FX + PIIX, 1996)\n");
  dmi.MakeFile("product_version", "\n");  // empty values leave no gap
  // The serial and UUID files are there to be ignored: the whole text is compared, so reading one
  // would fail the test. With only a serial for the board, its label must be absent as well.
  dmi.MakeFile("product_serial", "SERIAL-123\n");
  dmi.MakeFile("product_uuid", "UUID-456\n");
  dmi.MakeFile("board_serial", "BOARD-789\n");
  dmi.MakeFile("bios_vendor", "SeaBIOS\n");
  dmi.MakeFile("bios_version", "rel-1.16.3\n");
  dmi.MakeFile("bios_date", "04/01/2014\n", 0000);  // unreadable to all but root
  const std::string text = MachineDescription(dmi.Path());
  // Root can read a file of mode 0000, so the date is expected only then.
  const bool root = geteuid() == 0;
  EXPECT_EQ(text,
            std::string("QEMU Standard PC (i440FX + PIIX, 1996); firmware SeaBIOS rel-1.16.3") +
                (root ? " 04/01/2014" : ""));
}

TEST(HostDescriptionTest, NoDmiIsSaid) {
  gnulinux::ScratchDir dmi;
  // The id directory is never made, so every open fails.
  EXPECT_EQ(MachineDescription(dmi / "id"), "not known (nothing readable in " + (dmi / "id") + ")");
}

}  // namespace
}  // namespace volka::capture
