// The timer wake: a monotonic timer with the PC's tick, 65536 / 1193182 s
// (about 54.925 ms), as a descriptor to wait on.
#pragma once

#include <time.h>

#include <cstdint>

#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {

class WakeTimer {
 public:
  // Faults (at 2Fh) when the system has no timer to give.
  WakeTimer();

  // Expires every `ticks` ticks from now on; 0 stops it.
  void Arm(std::uint32_t ticks);
  void Disarm() { Arm(0); }

  int Descriptor() const { return fd_.Get(); }
  // Takes the expirations that came since the last call: however many
  // there were, they make one wake. False when there were none.
  bool TakeExpirations();

  static timespec Interval(std::uint32_t ticks);

 private:
  UniqueFd fd_;
};

}  // namespace volka::gnulinux
