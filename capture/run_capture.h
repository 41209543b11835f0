// volka-capture from its arguments to its exit code, on a host that a test
// can stand in for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture/profile_writer.h"
#include "platform/linux/machine/machine.h"

namespace volka::capture {

// What a capture needs of the computer it runs on.
class CaptureHost {
 public:
  virtual ~CaptureHost() = default;
  // What is wrong with the machine VOLKA_MACHINE names, in words
  // ("VOLKA_MACHINE=my.profile: line 12: ..."); empty when it loaded.
  virtual std::string MachineProblem() { return {}; }
  virtual gnulinux::PortBackend& Ports() = 0;
  virtual CaptureContext Describe() = 0;
  virtual bool ErrorIsTerminal() = 0;
  virtual void Error(std::string_view text) = 0;
  // All of `text` to standard output: 0, or the errno of the write that failed.
  virtual int Output(std::string_view text) = 0;
};

namespace CaptureExit {
inline constexpr int Done = 0;    // also --help and --version
inline constexpr int Failed = 1;  // no machine, no port access, a failed read or write
inline constexpr int Usage = 2;
}  // namespace CaptureExit

// Parses, refuses a machine that could not be loaded, says which ports it
// will read (only to a terminal), takes port access, reads, and writes the
// profile in one piece once every read is made. Faults and failed writes
// are error lines on standard error.
int RunCapture(const std::vector<std::string>& arguments, CaptureHost& computer);

}  // namespace volka::capture
