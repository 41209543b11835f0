// What the checks of the platform contract stand on: how the machine under
// test was set up, the two things its runner supplies that platform.h does
// not offer (a way back from a fault, a way to read a file), and each
// check's view of the run. The contract builds freestanding for DOS as well
// as for Linux: no exceptions, no RTTI, no iostreams, no <cstdio>.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/contract/contract_report.h"
#include "platform/contract/finding_text.h"
#include "platform/fault.h"
#include "platform/platform.h"

namespace volka::contract {

// In the current directory, which is the root of the default drive C:,
// before the checks run. The checks make and remove files named CT*.TMP
// there and leave the directory as they found it, so that every check can
// run on one machine, one after the other, as a program on DOS runs them.
namespace Fixture {
inline constexpr std::string_view Directory = "CTDIR";        // an empty directory
inline constexpr std::string_view ReadOnlyFile = "CTRO.TXT";  // read-only, not empty
}  // namespace Fixture

// The facts of the machine's set-up, as the runner arranged them: what a
// DOS batch can arrange as well as a test can.
struct MachineSetup {
  std::uint8_t dosMajor = 0;  // the DOS version the machine reports
  std::uint8_t dosMinor = 0;
  bool expandedMemory = false;  // an EMS driver is installed
  std::string_view commandTail;  // as DOS keeps it, with its leading blank
  std::string_view tmp;          // the value of TMP in the environment
  std::string_view programName;  // the last part of the program's own path
  // Fixture::ReadOnlyFile is there; DOSBox keeps no such attribute.
  bool readOnlyFile = true;
};

// What only the runner can do.
class RunnerHooks {
 public:
  virtual ~RunnerHooks() = default;
  // Runs work(context) and returns the fault the platform raised while it
  // ran, or nullopt when it returned: the platform's own way back, which
  // is CatchFault of fault.h on each (a catch on Linux, a jump back on
  // DOS). A check's work makes one platform call and stores its result; it
  // holds nothing a fault would leave half made or give back under it.
  virtual std::optional<Fault> FaultOf(void (*work)(void*), void* context) = 0;
  // The bytes of the closed file `name` in the current directory, read
  // beside the platform (which offers no reading); nullopt when there is
  // no such file.
  virtual std::optional<std::string> ReadFile(std::string_view name) = 0;
};

// One check's view of the run: the machine, its set-up and hooks, and the
// findings it adds to the report.
class CheckRun {
 public:
  CheckRun(Platform& dos, const MachineSetup& setup, RunnerHooks& hooks, Report& report)
      : dos_(dos), setup_(setup), hooks_(hooks), report_(report) {}

  Platform& Dos() { return dos_; }
  const MachineSetup& Setup() const { return setup_; }
  void Begin(std::string_view check);

  // The fault `work` raised, or nullopt.
  template <typename Work>
  std::optional<Fault> FaultOf(Work&& work) {
    using Callable = std::remove_reference_t<Work>;
    return hooks_.FaultOf([](void* context) { (*static_cast<Callable*>(context))(); },
                          const_cast<void*>(static_cast<const void*>(std::addressof(work))));
  }
  // Runs `work`; a fault is a failure of the check. True when none came.
  template <typename Work>
  bool Succeeds(std::string_view what, Work&& work) {
    return ExpectNoFault(what, FaultOf(work));
  }
  // Runs `work`, which must raise `expected`.
  template <typename Work>
  void ExpectFault(std::string_view what, Fault expected, Work&& work) {
    ExpectFault(what, expected, FaultOf(work));
  }
  bool ExpectNoFault(std::string_view what, std::optional<Fault> fault);
  void ExpectFault(std::string_view what, Fault expected, std::optional<Fault> fault);

  // INT vector with `regs`; the registers it gave back (`regs` as they
  // were after a fault, which fails the check).
  RegisterBlock Interrupt(std::uint8_t vector, RegisterBlock regs);
  std::optional<std::string> ReadFile(std::string_view name) { return hooks_.ReadFile(name); }
  // Removes a file an earlier run may have left; whether it was there does
  // not matter.
  void Remove(std::string_view name);

  void Expect(bool holds, const std::string& what) {
    if (!holds) Fail(what);
  }
  void Fail(std::string text) { report_.Add(check_, Report::Kind::Failed, std::move(text)); }
  void NotTried(std::string text) { report_.Add(check_, Report::Kind::NotTried, std::move(text)); }

 private:
  Platform& dos_;
  const MachineSetup& setup_;
  RunnerHooks& hooks_;
  Report& report_;
  std::string_view check_;
};

}  // namespace volka::contract
