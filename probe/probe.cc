#include "probe/probe.h"

#include "platform/fault.h"

namespace volka::probe_detail {

// Out of line: the raise stays out of the survey's loop.
void MethodOutsideTable(std::int16_t method) {
  RaiseFault(Fault{FaultNumber::ProgramFault, static_cast<std::uint16_t>(method)});
}

}  // namespace volka::probe_detail
