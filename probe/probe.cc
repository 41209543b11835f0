#include "probe/probe.h"

#include <iterator>
#include <stdexcept>

#include "probe/probe_methods.h"

namespace volka {

namespace {

// Every method number the program holds was a row's number, so one outside
// the table is a fault of the program itself, never some other method.
const ProbeMethodRow& MethodRow(std::int16_t method) {
  if (method < 0 || method >= std::ssize(ProbeMethods)) {
    throw std::out_of_range("probe method outside the table");
  }
  return ProbeMethods[method];
}

}  // namespace

void ProbePort(Program& program, std::uint16_t port, std::int16_t& first, std::int16_t& second) {
  const std::uint16_t secondPort =
      SecondPort(MethodRow(program.resident.probeMethod).secondRead, port);
  first = program.dos.PortIn(port);
  second = program.dos.PortIn(secondPort);
}

std::int16_t PortLooksFree(const Program& program, std::int16_t first, std::int16_t second) {
  const ProbeMethodRow& method = MethodRow(program.resident.probeMethod);
  return BytesLookFree(method.freeWhen, first, second) ? -1 : 0;
}

}  // namespace volka
