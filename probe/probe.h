// One probe of one port, and the verdict on the two bytes it read.
#pragma once

#include <cstdint>
#include <iterator>

#include "probe/probe_methods.h"
#include "shell/program.h"

namespace volka {

namespace probe_detail {

// Every method number the program holds was a row's number, so one outside
// the table is a fault of the program itself (ProgramFault, at the method
// number as a 16-bit location), never some other method.
[[noreturn]] void MethodOutsideTable(std::int16_t method);

inline const ProbeMethodRow& MethodRow(std::int16_t method) {
  if (method < 0 || method >= std::ssize(ProbeMethods)) [[unlikely]] MethodOutsideTable(method);
  return ProbeMethods[method];
}

}  // namespace probe_detail

// Both inline: a survey and each resident sample run them once a port, and
// in an emulated PC a call and its return cost more than their work.

// The two reads that the row of ProbeMethod prescribes (probe_methods.h),
// one after the other.
inline void ProbePort(Program& program, std::uint16_t port, std::int16_t& first,
                      std::int16_t& second) {
  const std::uint16_t secondPort =
      SecondPort(probe_detail::MethodRow(program.resident.probeMethod).secondRead, port);
  first = program.dos.PortIn(port);
  second = program.dos.PortIn(secondPort);
}

// -1 (free) or 0 (used), by the free test of the row of ProbeMethod.
inline std::int16_t PortLooksFree(const Program& program, std::int16_t first,
                                  std::int16_t second) {
  const ProbeMethodRow& method = probe_detail::MethodRow(program.resident.probeMethod);
  return BytesLookFree(method.freeWhen, first, second) ? -1 : 0;
}

}  // namespace volka
