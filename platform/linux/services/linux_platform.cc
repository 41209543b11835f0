/*
 * Passes the program's calls on to the host's parts: interrupts go by vector to the DOS services
 * or the multiplex client, port reads to the machine's ports. Start faults are only recorded
 * during construction; BeginRun throws them, the machine's before the memory's. Multiplex requests
 * and port reads run inside Noted, which shows a fault's note on the console and throws the fault
 * on.
 */
#include "platform/linux/services/linux_platform.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>

#include "platform/linux/resident/runtime_dir.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/version.h"

namespace volka::gnulinux {
// Members are built in the order the class declares them: machine_ comes first, as the parts after
// it read machine_, the parameter having been moved from.
LinuxPlatform::LinuxPlatform(Machine machine, const ProcessStart& start, RequestFile reportFile)
    : machine_(std::move(machine)),
      memory_(start.arguments, start.environment, start.executablePath,
              machine_.dos.emsFreePages > 0),
      services_(machine_.dos, memory_),
      files_(machine_.dos.drives),
      local_(console_, files_),
      requested_(local_, files_),
      multiplex_(std::string(RuntimeVariableFor(geteuid(), start.xdgRuntimeDir)), requested_,
                 installLock_, std::move(reportFile)),
      resident_(console_, files_, machine_, installLock_,
                std::string(RuntimeVariableFor(geteuid(), start.xdgRuntimeDir))) {}

void LinuxPlatform::BeginRun() {
  if (machine_.startFault) {
    // In Linux words first, on standard error where scripts look: the
    // fault line that follows is the program's, on its console.
    WriteAll(STDERR_FILENO, std::string(PackageName) + ": " + machine_.startProblem + "\n");
    throw *machine_.startFault;
  }
  if (memory_.StartFault()) throw *memory_.StartFault();
}

void LinuxPlatform::Terminate(std::uint8_t exitCode) {
  // std::exit runs no destructors of objects on the stack, so the closing work is done by hand
  // before it.
  console_.FinishLine();
  resident_.BeforeExit();
  std::exit(exitCode);
}

void LinuxPlatform::Interrupt(std::uint8_t vector, RegisterBlock& regs) {
  switch (vector) {
    case InterruptVector::Dos:
      services_.Int21(regs);
      break;
    case InterruptVector::Multiplex:
      requested_.Forget();
      try {
        Noted([&] { multiplex_.Request(regs); });
      } catch (...) {
        // A file the request left open is closed and removed here, before the same fault goes on.
        requested_.RequestFailed();
        throw;
      }
      break;
    case InterruptVector::ExpandedMemory:
      services_.Int67(regs);
      break;
    default:
      break;  // no handler behind the vector
  }
}

std::uint8_t LinuxPlatform::PeekByte(std::uint16_t segment, std::uint16_t offset) {
  return memory_.Peek(segment, offset);
}

// 18 ticks are 988,650 microseconds. The 64-bit factor matters: in int the product would overflow
// from 39,099 ticks up.
void LinuxPlatform::WaitTicks(std::uint16_t ticks) {
  // A tick of the PC's timer: 65,536 periods of its 1.193182 MHz clock.
  std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ticks} * 54925));
}

std::uint8_t LinuxPlatform::PortIn(std::uint16_t port) {
  if (!machine_.ports) throw Fault{FaultNumber::NotOffered, port};
  if (!machine_.captured.empty() && !outsideCaptureNoted_) NoteOutsideCapture(port);
  return Noted([&] { return machine_.ports->Read(port); });
}

void LinuxPlatform::NoteOutsideCapture(std::uint16_t port) {
  for (const auto& [first, last] : machine_.captured) {
    if (port >= first && port <= last) return;
  }
  // Set ahead of the check for a resident copy, so that a copy too searches the ranges no further.
  outsideCaptureNoted_ = true;
  // The resident copy has no console of its own to say it on.
  if (resident_.IsResidentCopy()) return;
  const auto hex = [](unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04Xh", value);
    return std::string(text);
  };
  // Ranges 0201h to 0201h and 0378h to 037Fh read "0201h, 0378h..037Fh".
  std::string ranges;
  for (const auto& [first, last] : machine_.captured) {
    if (!ranges.empty()) ranges += ", ";
    ranges += hex(first);
    if (last != first) ranges += ".." + hex(last);
  }
  console_.Note(machine_.name + ": the capture read " + ranges + " only; port " + hex(port) +
                " and the others outside it read what the profile guesses, not what the "
                "machine read");
}

}  // namespace volka::gnulinux
