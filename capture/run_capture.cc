/*
 * Turns an argument list into port reads and one finished profile, and reports the outcome as an
 * exit code. RunCapture drives the steps in order and reaches the computer through CaptureHost
 * alone; the small helpers above it only build message text. Each failing step returns at once, so
 * a later step can rely on the earlier ones having succeeded.
 */
#include "capture/run_capture.h"

#include <cstdio>
#include <cstring>

#include "capture/capture_options.h"
#include "capture/port_capture.h"
#include "platform/fault.h"
#include "platform/linux/machine/real_ports.h"
#include "platform/linux/system/version.h"

namespace volka::capture {
namespace {

// Pads to four hex digits, so 0x3F8 becomes "03F8h". The buffer also holds the longest 32-bit
// value: eight digits, the "h" and the terminating zero.
std::string PortName(std::uint32_t port) {
  char text[12];
  std::snprintf(text, sizeof text, "%04Xh", static_cast<unsigned>(port));
  return text;
}

std::string RangeName(const CaptureOptions& options) {
  std::string text = PortName(options.first);
  if (options.last != options.first) text += ".." + PortName(options.last);
  // A range that ends at the last ISA port also reads the port after it, so $3F8 with count 8
  // gives "03F8h..03FFh and 0400h".
  if (options.last == LastIsaPort) text += " and " + PortName(LastIsaPort + 1);
  return text;
}

// volka's port faults, said in words: the same causes, the same advice.
std::string FaultText(const Fault& fault, std::uint16_t port) {
  const std::string at = "cannot read port " + PortName(port) + ": ";
  switch (fault.number) {
    case FaultNumber::AccessDenied:
    case FaultNumber::NotOffered:
      return at + gnulinux::PortFaultWords(fault.number);
    default:
      return at + "fault " + std::to_string(fault.number) + ".";
  }
}

std::string Notice(const CaptureOptions& options) {
  return "volka-capture: reading ports " + RangeName(options) + ", " +
         std::to_string(options.reads) +
         " times each.\n"
         "Some registers change state when they are read: a UART's receive buffer, its IIR,\n"
         "LSR and MSR, and the keyboard controller's data port lose what they held; reading\n"
         "3DAh resets the VGA attribute latch; an NE2000's data port moves its DMA pointer.\n"
         "Do not capture ports of devices that are in use.\n";
}

}  // namespace

int RunCapture(const std::vector<std::string>& arguments, CaptureHost& computer) {
  const ParsedArguments parsed = ParseCaptureArguments(arguments);
  switch (parsed.action) {
    case ParsedArguments::Action::Help:
      // Output gives 0 or an errno, which must be mapped here and not returned as the exit code.
      return computer.Output(CaptureHelp) == 0 ? CaptureExit::Done : CaptureExit::Failed;
    case ParsedArguments::Action::Version:
      return computer.Output(std::string("volka-capture ") + gnulinux::PackageVersion + "\n") == 0
                 ? CaptureExit::Done
                 : CaptureExit::Failed;
    case ParsedArguments::Action::Usage:
      computer.Error("volka-capture: " + parsed.problem + "\nTry 'volka-capture --help'.\n");
      return CaptureExit::Usage;
    case ParsedArguments::Action::Capture:
      break;
  }
  // Tested after the switch, so help, version and usage errors work even when the machine did not
  // load.
  if (const std::string problem = computer.MachineProblem(); !problem.empty()) {
    computer.Error("volka-capture: " + problem + "\n");
    return CaptureExit::Failed;
  }
  const CaptureOptions& options = parsed.options;
  // Declared outside the try blocks because the profile is built from it after them.
  PortCapture capture;
  try {
    computer.Ports().EnsureAccess();
  } catch (const Fault& fault) {
    // No port has been read yet, so the message names the first port of the range.
    computer.Error("volka-capture: " + FaultText(fault, options.first) + "\n");
    return CaptureExit::Failed;
  }
  // Comes after the access check, so a refused run prints no notice, and before the first read,
  // which may already change a device.
  if (computer.ErrorIsTerminal()) computer.Error(Notice(options));
  try {
    capture = CapturePorts(computer.Ports(), options);
  } catch (const Fault& fault) {
    // Here the fault's location is the port whose read failed: 0x2A0 is reported as "02A0h".
    computer.Error(
        "volka-capture: " + FaultText(fault, static_cast<std::uint16_t>(fault.location)) + "\n");
    return CaptureExit::Failed;
  }
  const int error = computer.Output(ProfileText(capture, computer.Describe()));
  if (error != 0) {
    // Uses the returned error, since the global errno may have changed since the write.
    computer.Error(std::string("volka-capture: cannot write the profile: ") + std::strerror(error) +
                   "\n");
    return CaptureExit::Failed;
  }
  return CaptureExit::Done;
}

}  // namespace volka::capture
