/*
 * Sets the double's clock to times around the rounding point and compares the text CurrentTimeText
 * returns.
 */
#include "resident/current_time_text.h"

#include <gtest/gtest.h>

#include "platform/double/test_double.h"

namespace volka {
namespace {

TEST(CurrentTimeTextTest, RoundsToTheNearestSecondWithCarries) {
  struct Case {
    std::uint8_t hour, minute, second, hundredths;
    const char* text;
  };
  // The pairs at 49 and 50 hundredths fix the threshold; the rest carry into the minute, the hour
  // or past midnight, or, as with 23:59:58.99, stop just short of a carry.
  const Case cases[] = {
      {0, 0, 0, 0, "00:00:00"},     {9, 5, 7, 49, "09:05:07"},
      {9, 5, 7, 50, "09:05:08"},    {13, 42, 59, 50, "13:43:00"},
      {9, 59, 59, 99, "10:00:00"},  {23, 59, 59, 49, "23:59:59"},
      {23, 59, 59, 50, "00:00:00"}, {23, 59, 58, 99, "23:59:59"},
  };
  for (const Case& c : cases) {
    TestDouble dos;
    dos.SetTime(c.hour, c.minute, c.second, c.hundredths);
    // The casts to int make a failure message show numbers, as a stream prints a std::uint8_t as a
    // character.
    EXPECT_EQ(CurrentTimeText(dos), c.text)
        << int{c.hour} << ":" << int{c.minute} << ":" << int{c.second} << "." << int{c.hundredths};
  }
}

}  // namespace
}  // namespace volka
