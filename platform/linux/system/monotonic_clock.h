// The one clock every bounded wait of the host counts on: CLOCK_MONOTONIC,
// which a change of the date does not move.
#pragma once

#include <time.h>

namespace volka::gnulinux {

inline constexpr long long NanosecondsPerSecond = 1'000'000'000;
inline constexpr long long NanosecondsPerMillisecond = 1'000'000;

inline long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * NanosecondsPerSecond + now.tv_nsec;
}

}  // namespace volka::gnulinux
