// Test support (test_support/ holds what the unit tests share): the fault
// a call raises, and faults compared and printed in expectations.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "platform/fault.h"

namespace volka {

// Tests only: the program itself never compares faults.
inline bool operator==(const Fault& a, const Fault& b) {
  return a.number == b.number && a.location == b.location;
}

inline void PrintTo(const Fault& fault, std::ostream* out) {
  *out << "fault " << int{fault.number} << " at " << std::hex << std::uppercase << fault.location
       << "h" << std::dec;
}

// The fault `call` raises; fails the test when it raises none.
template <typename Call>
Fault FaultOf(Call call) {
  try {
    call();
  } catch (const Fault& fault) {
    return fault;
  }
  ADD_FAILURE() << "no fault";
  return Fault{0, 0};
}

}  // namespace volka
