// The header's words for when and where a capture was made.
#pragma once

#include <ctime>
#include <string>

#include "capture/profile_writer.h"

namespace volka::capture {

// `time` in UTC: "2026-05-01 10:00:00 UTC".
std::string CaptureTime(std::time_t time);

// The kernel's name, release, version and machine, as uname gives them.
std::string KernelDescription();

// Vendor, product, board and firmware from the DMI files in `dmiDir`
// (/sys/class/dmi/id on Linux), those that can be read; serial numbers and
// UUIDs, which a shared profile should not carry, are never read. Says so
// when none can be read.
std::string MachineDescription(const std::string& dmiDir);

// All three, now, for this computer.
CaptureContext DescribeThisHost();

}  // namespace volka::capture
