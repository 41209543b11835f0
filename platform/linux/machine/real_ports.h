// This computer's own I/O ports, read-only: there is no write path at all.
// Access is taken at the first read (or by EnsureAccess), never before, so a
// run that reads no port needs no privilege.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fault.h"
#include "platform/linux/machine/machine.h"
#include "platform/linux/system/noted_fault.h"

namespace volka::gnulinux {

std::unique_ptr<PortBackend> MakeRealPorts();

// Ports read from `device` alone (pread at offset = port), never by
// instruction: a plain file can stand in for /dev/port in a test.
std::unique_ptr<PortBackend> MakeDevicePorts(std::string device);

// The fault for a failed attempt to reach `port`: `deviceError` is why
// /dev/port could not be opened or read, `privilegeError` why ioperm/iopl
// refused (0: not tried). A refusal by either is access denied (5); a system
// with neither is one that offers no port I/O (1). Its note says, in Linux
// words, what was tried and what to do instead.
NotedFault PortAccessFault(int deviceError, int privilegeError, std::uint16_t port);

// Why ports could not be read, for a fault of PortAccessFault's: a
// sentence that volka and volka-capture share.
std::string PortFaultWords(std::uint8_t number);

}  // namespace volka::gnulinux
