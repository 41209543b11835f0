// Only the mapping of errors to faults: the backend itself is never run here,
// as no test reads this computer's ports.
#include "platform/host/real_ports.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace volka::host {
namespace {

TEST(RealPortsTest, AccessErrorsBecomeFaultsAtThePort) {
  struct Case {
    int deviceError;
    int privilegeError;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {ENOENT, EPERM, FaultNumber::AccessDenied},   // no /dev/port, not root
      {EPERM, EPERM, FaultNumber::AccessDenied},    // kernel lockdown
      {EACCES, ENOSYS, FaultNumber::AccessDenied},  // /dev/port refused, no ioperm
      {ENOENT, ENOSYS, FaultNumber::NotOffered},    // no port I/O in this kernel
      {ENOENT, 0, FaultNumber::NotOffered},         // not x86: /dev/port was all
      {EACCES, 0, FaultNumber::AccessDenied},
      {EIO, 0, FaultNumber::NotOffered},            // /dev/port would not read
  };
  for (const Case& c : cases) {
    const Fault fault = PortAccessFault(c.deviceError, c.privilegeError, 0x3F8);
    EXPECT_EQ(fault.number, c.expected) << c.deviceError << " " << c.privilegeError;
    EXPECT_EQ(fault.location, 0x3F8u);
  }
}

}  // namespace
}  // namespace volka::host
