// Test support (test_support/ holds what the unit tests share): the ways
// writing the report of ports 300h..302h fails, where 300h reads free,
// 301h in use and 302h is not reported, so that a resident copy and the
// writer alone are held to the same cases.
#pragma once

#include <string>

#include "platform/double/test_double.h"
#include "platform/fault.h"

namespace volka {

struct ReportFailure {
  TestDouble::Operation operation;
  int count;  // which use of `operation` faults (1 = the first)
  Fault fault;
  std::string written;  // on the screen and in the file before the failure
};

inline const ReportFailure ReportFailures[] = {
    {TestDouble::Operation::Create, 1, Fault{5, 0x3C}, ""},
    {TestDouble::Operation::Write, 1, Fault{39, 0x40}, ""},
    {TestDouble::Operation::Write, 3, Fault{39, 0x40},
     "I/O port $0300 is probably free\r\nI/O port $0301 is probably NOT free\r\n"},
};

}  // namespace volka
