// The contract's checks of the resident service as a foreground run sees
// it. Going resident ends the foreground on every machine but the double,
// so the resident copy's own half is held to each machine end to end (the
// session of test_support/resident_session.h, on Linux and on DOS).
#include <cstdint>
#include <optional>

#include "platform/contract/contract_checks.h"
#include "platform/interrupts.h"

namespace volka::contract {

// Nothing holds a copy that is not resident; the timer's interval may be
// set and taken back before going resident.
void ResidentServiceInForeground(CheckRun& run) {
  Platform& dos = run.Dos();
  std::optional<std::uint8_t> held;
  if (run.Succeeds("HeldVector", [&] { held = dos.HeldVector(); })) {
    run.Expect(!held, Join({"HeldVector names INT ", Hex(held.value_or(0), 2),
                            "h before anything went resident"}));
  }
  run.Succeeds("SetTimerWake(18)", [&] { dos.SetTimerWake(18); });
  run.Succeeds("DisarmTimerWake", [&] { dos.DisarmTimerWake(); });
}

// WaitTicks returns, and not before the time of day allows: two ticks are
// at most 0.11 s, and no machine's clock is found to go back.
void WaitTicks(CheckRun& run) {
  auto hundredths = [&] {
    const RegisterBlock regs = run.Interrupt(InterruptVector::Dos, {.ax = 0x2C00});
    return ((HighByte(regs.cx) * 60 + LowByte(regs.cx)) * 60 + HighByte(regs.dx)) * 100 +
           LowByte(regs.dx);
  };
  const int before = hundredths();
  if (!run.Succeeds("WaitTicks(2)", [&] { run.Dos().WaitTicks(2); })) return;
  const int after = hundredths();
  // Across midnight the day starts again: nothing to compare then.
  if (after < before && before - after > 12 * 3600 * 100) return;
  run.Expect(after >= before, Join({"the time of day went back across WaitTicks: ",
                                    Decimal(before), " then ", Decimal(after), " hundredths"}));
}

}  // namespace volka::contract
