/*
 * Turns faults and wrong results into findings of the current check. Begin must come first,
 * because every finding is filed under the name it stores. Faults arrive as values, so a check
 * goes on after one.
 */
#include "platform/contract/contract_run.h"

namespace volka::contract {

void CheckRun::Begin(std::string_view check) {
  check_ = check;
  report_.Ran(check);
}

bool CheckRun::ExpectNoFault(std::string_view what, std::optional<Fault> fault) {
  if (fault) Fail(Join({what, ": ", FaultText(fault)}));
  return !fault;
}

void CheckRun::ExpectFault(std::string_view what, Fault expected, std::optional<Fault> fault) {
  // No fault at all fails as well, and is tested first because the rest reads the fault.
  if (!fault || fault->number != expected.number || fault->location != expected.location) {
    Fail(Join({what, ": ", FaultText(fault), ", not ", FaultText(expected)}));
  }
}

RegisterBlock CheckRun::Interrupt(std::uint8_t vector, RegisterBlock regs) {
  RegisterBlock result = regs;
  Succeeds(Join({"INT ", Hex(vector, 2), " with ", Registers(regs)}),
           [&] { dos_.Interrupt(vector, result); });
  return result;
}

void CheckRun::Remove(std::string_view name) {
  bool present = false;
  // If the search itself faults, `present` stays false and nothing is deleted.
  FaultOf([&] { present = dos_.FindFirst(name, 0).has_value(); });
  if (present) FaultOf([&] { dos_.DeleteFile(name); });
}

}  // namespace volka::contract
