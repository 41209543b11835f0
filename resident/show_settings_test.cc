/*
 * Runs ShowSettings on a fresh TestDouble for each row and compares the whole screen with literal
 * text, so a changed space, hex width or line end fails. The four rows pair EMS and disk with a
 * single port and a range. Their tick counts cover the singular at 1 and the plural from 2 up to
 * 1820.
 */
#include "resident/show_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/double/test_double.h"
#include "shell/identity.h"

namespace volka {
namespace {

TEST(ShowSettingsTest, LinesByteForByte) {
  const std::string head = std::string(Banner) + "\r\n\r\n";
  const std::string warning =
      std::string(20, ' ') + "(very BAD idea... unless you use a RAM disk)\r\n";
  struct Case {
    ResidentSettings settings;  // ticks, first port, last port, UseEms
    // The two EMS rows give a path, one of them empty, that must leave no trace on the screen.
    const char* path;
    std::string lines;
  };
  const Case cases[] = {
      {{18, 0x300, 0x30F, 0}, "D:\\TMP\\~VOLKA.TMP",
       "TSR Swap area      : D:\\TMP\\~VOLKA.TMP file\r\n" + warning +
           "Sampled I/O range  : [$0300..$030F]\r\n"
           "Sampling fr\x82quency : every 18 ticks (one tick is 1/18.2s)\r\n"},
      {{1, 0x378, 0x378, -1}, "C:\\~VOLKA.TMP",
       "TSR Swap area      : EMS memory\r\n"
       "Sampled I/O address: $0378\r\n"
       "Sampling fr\x82quency : every 1 tick (one tick is 1/18.2s)\r\n"},
      {{2, 0x000, 0x3FE, -1}, "",
       "TSR Swap area      : EMS memory\r\n"
       "Sampled I/O range  : [$0000..$03FE]\r\n"
       "Sampling fr\x82quency : every 2 ticks (one tick is 1/18.2s)\r\n"},
      {{1820, 0x3FF, 0x3FF, 0}, "C:\\~VOLKA.TMP",
       "TSR Swap area      : C:\\~VOLKA.TMP file\r\n" + warning +
           "Sampled I/O address: $03FF\r\n"
           "Sampling fr\x82quency : every 1820 ticks (one tick is 1/18.2s)\r\n"},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    ShowSettings(dos, c.settings, c.path);
    EXPECT_EQ(dos.Screen(), head + c.lines) << c.settings.ticks << " " << c.settings.firstPort;
    // Settings that leaked into standard output would mix with survey lines.
    EXPECT_EQ(dos.StdOut(), "");
  }
}

}  // namespace
}  // namespace volka
