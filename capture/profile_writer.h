// A capture as a machine profile (profiles/README.md) that volka's profile
// reader accepts and that replays every port that held still.
#pragma once

#include <string>
#include <vector>

#include "capture/port_capture.h"

namespace volka::capture {

// What the header says of the capture beside its ports. Each goes on one
// comment line: line ends and control bytes in them become blanks.
struct CaptureContext {
  std::string when;     // "2026-05-01 10:00:00 UTC"
  std::string kernel;   // "Linux 6.1.0 #1 SMP ... x86_64"
  std::string machine;  // from DMI, or why it is not known
};

// The profile's lines without the header:
// - `floating` with the value most ports read that held still in runs of
//   16 or more neighbours at one value, the empty bus (FFh when there is
//   no such run, or a tie FFh is part of);
// - `alias off` when 0400h was read and did not hold still at the value
//   0000h held still at (when 0000h was not read, nothing says it aliases);
//   0400h then gets its own line unless it read the floating value;
// - `captured` with the ports read, 0400h included when it was;
// - `port` for each port that read one value every time, unless that is
//   the floating value; `cycle` with every read, in order, for a port
//   whose value changed. Neighbouring ports with the same line share it.
std::vector<std::string> ProfileLines(const PortCapture& capture);

// The comment header, then ProfileLines, each line ended by LF.
std::string ProfileText(const PortCapture& capture, const CaptureContext& context);

}  // namespace volka::capture
