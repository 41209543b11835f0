/*
 * Runs WithLinuxLineEnds over a table of DOS texts and the Linux texts expected of them, one
 * storage string serving every case.
 */
#include "platform/linux/services/line_ends.h"

#include <gtest/gtest.h>

namespace volka::gnulinux {
namespace {

TEST(LineEndsTest, CrLfBecomesLfAndNothingElseChanges) {
  const struct {
    std::string_view dos, linux;
  } cases[] = {
      {"I/O port $0378 is probably free ($FFFF)\r\n", "I/O port $0378 is probably free ($FFFF)\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"no end", "no end"},
      {"lf\n", "lf\n"},
      {"cr\r", "cr\r"},
      {"cr\rin\r\r\n", "cr\rin\r\n"},
      {"\r\n", "\n"},
      {"", ""},
  };
  // Starts filled and is reused, so text kept from an earlier conversion would show.
  std::string text = "left from before";
  for (const auto& c : cases) EXPECT_EQ(WithLinuxLineEnds(c.dos, text), c.linux) << c.dos;
}

}  // namespace
}  // namespace volka::gnulinux
