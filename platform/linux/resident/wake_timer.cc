/*
 * Turns PC ticks into a periodic timerfd. Arm programs the period that Interval computes, then
 * drains what the old setting left; the descriptor is nonblocking, so TakeExpirations returns at
 * once when nothing has expired.
 */
#include "platform/linux/resident/wake_timer.h"

#include <sys/timerfd.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/monotonic_clock.h"

namespace volka::gnulinux {
namespace {

constexpr std::uint64_t TickNumerator = 65536;      // PIT counts per tick
constexpr std::uint64_t TickDenominator = 1193182;  // PIT counts per second

}  // namespace

WakeTimer::WakeTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (!fd_) ThrowErrno(errno, FaultLocation::Multiplex);
}

timespec WakeTimer::Interval(std::uint32_t ticks) {
  const std::uint64_t counts = std::uint64_t{ticks} * TickNumerator;
  timespec interval{};
  interval.tv_sec = static_cast<time_t>(counts / TickDenominator);
  // The remainder is below 1193182, so its product with a billion fits 64 bits; the division
  // truncates. One tick gives 54925401 ns.
  interval.tv_nsec =
      static_cast<long>(counts % TickDenominator * std::uint64_t{NanosecondsPerSecond} / TickDenominator);
  return interval;
}

void WakeTimer::Arm(std::uint32_t ticks) {
  itimerspec setting{};
  setting.it_interval = Interval(ticks);
  // The first wake comes one full interval from now; for 0 ticks this value is zero, which disarms
  // a timerfd.
  setting.it_value = setting.it_interval;
  timerfd_settime(fd_.Get(), 0, &setting, nullptr);
  TakeExpirations();  // an expiration of the old interval is no wake of the new one
}

bool WakeTimer::TakeExpirations() {
  std::uint64_t expirations = 0;
  return read(fd_.Get(), &expirations, sizeof expirations) == sizeof expirations && expirations > 0;
}

}  // namespace volka::gnulinux
