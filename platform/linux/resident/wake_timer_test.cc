#include "platform/linux/resident/wake_timer.h"

#include <gtest/gtest.h>

namespace volka::gnulinux {
namespace {

TEST(WakeTimerTest, IntervalIsTheTickOfThePcTimer) {
  const struct {
    std::uint32_t ticks;
    time_t seconds;
    long nanoseconds;
  } cases[] = {
      {1, 0, 54925401},                    // 65536 / 1193182 s
      {18, 0, 988657220},                  // about a second
      {1820, 99, 964230100},               // the longest interval SAMPLE takes
      {0xFFFFFFFF, 235902801, 622149848},  // no overflow on the way
  };
  for (const auto& c : cases) {
    const timespec interval = WakeTimer::Interval(c.ticks);
    EXPECT_EQ(interval.tv_sec, c.seconds) << c.ticks;
    EXPECT_EQ(interval.tv_nsec, c.nanoseconds) << c.ticks;
  }
}

}  // namespace
}  // namespace volka::gnulinux
