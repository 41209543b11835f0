#include "probe/probe.h"

#include <stdexcept>

namespace volka::probe_detail {

// Out of line: the throw stays out of the survey's loop.
void MethodOutsideTable() { throw std::out_of_range("probe method outside the table"); }

}  // namespace volka::probe_detail
