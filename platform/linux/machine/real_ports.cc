#include "platform/linux/machine/real_ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VOLKA_PORT_INSTRUCTIONS 1
#endif

namespace volka::gnulinux {
namespace {

bool IsRefusal(int error) { return error == EPERM || error == EACCES; }

// The ports a survey or the resident copy of 0000h..03FFh reads: 0400h is
// the upper neighbour of 03FFh.
constexpr unsigned SurveyPortCount = 0x401;
constexpr unsigned EveryPortCount = 0x10000;

#ifdef VOLKA_PORT_INSTRUCTIONS
std::uint8_t InstructionIn(std::uint16_t port) {
  std::uint8_t value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}
#endif

class RealPorts final : public PortBackend {
 public:
  RealPorts(std::string devicePath, bool instructions)
      : devicePath_(std::move(devicePath)), instructions_(instructions) {}
  ~RealPorts() override {
    if (device_ >= 0) close(device_);
  }

  // One pread per port and nothing else: what a survey costs is the bus.
  // Taking access stays out of this path, which then needs no registers
  // saved.
  std::uint8_t In(std::uint16_t port) override {
    if (device_ < 0) return InWithoutDevice(port);
    std::uint8_t value = 0;
    const ssize_t got = pread(device_, &value, 1, port);
    if (got != 1) ThrowReadFault(got, port);
    return value;
  }

  void EnsureAccess() override { TakeAccess(0); }

  // The number held from before the fork was closed with the others and
  // may name another file by now: it is forgotten, not closed, and the
  // device opened anew. ioperm and iopl are inherited.
  void AfterFork() override {
    device_ = -1;
    TakeAccess(0);
  }

 private:
  [[noreturn, gnu::noinline]] static void ThrowReadFault(ssize_t got, std::uint16_t port) {
    throw PortAccessFault(got < 0 ? errno : 0, 0, port);
  }

  [[gnu::noinline]] std::uint8_t InWithoutDevice(std::uint16_t port) {
    TakeAccess(port);
    if (device_ >= 0) return In(port);
    return ViaInstruction(port);
  }

  // /dev/port first: it needs no change of the process's I/O privilege.
  void TakeAccess(std::uint16_t port) {
    if (device_ >= 0) return;
    if (port < grantedPorts_) return;
    if (deviceError_ == 0) {
      device_ = open(devicePath_.c_str(), O_RDONLY | O_CLOEXEC);
      if (device_ >= 0) return;
      deviceError_ = errno;
    }
    if (!instructions_) throw PortAccessFault(deviceError_, 0, port);
    TakePrivilege(port);
  }

#ifdef VOLKA_PORT_INSTRUCTIONS
  // ioperm for the survey's ports, or for all of them once a port above
  // 0400h is read; iopl(3) where the kernel takes no ioperm of that size.
  void TakePrivilege(std::uint16_t port) {
    const unsigned count = port < SurveyPortCount ? SurveyPortCount : EveryPortCount;
    if (ioperm(0, count, 1) == 0) {
      grantedPorts_ = count;
      return;
    }
    int error = errno;
    if (error == EINVAL) {
      if (iopl(3) == 0) {
        grantedPorts_ = EveryPortCount;
        return;
      }
      error = errno;
    }
    throw PortAccessFault(deviceError_, error, port);
  }

  static std::uint8_t ViaInstruction(std::uint16_t port) { return InstructionIn(port); }
#else
  void TakePrivilege(std::uint16_t port) { throw PortAccessFault(deviceError_, 0, port); }

  static std::uint8_t ViaInstruction(std::uint16_t port) {
    throw Fault{FaultNumber::NotOffered, port};
  }
#endif

  const std::string devicePath_;
  const bool instructions_;  // may fall back to ioperm/iopl and IN
  int deviceError_ = 0;
  unsigned grantedPorts_ = 0;  // by ioperm/iopl: ports 0 up to this, exclusive
};

}  // namespace

std::unique_ptr<PortBackend> MakeRealPorts() {
  return std::make_unique<RealPorts>("/dev/port", true);
}

std::unique_ptr<PortBackend> MakeDevicePorts(std::string device) {
  return std::make_unique<RealPorts>(std::move(device), false);
}

std::string PortFaultWords(std::uint8_t number) {
  if (number == FaultNumber::AccessDenied) {
    return "access denied. Reading ports needs root (CAP_SYS_RAWIO), and a kernel "
           "in lockdown refuses it even to root.";
  }
  return "this system offers no port I/O: /dev/port cannot be read, and there is "
         "no ioperm or iopl (a kernel built without them, or not x86).";
}

NotedFault PortAccessFault(int deviceError, int privilegeError, std::uint16_t port) {
  const std::uint8_t number = IsRefusal(privilegeError) || IsRefusal(deviceError)
                                  ? FaultNumber::AccessDenied
                                  : FaultNumber::NotOffered;
  char at[8];
  std::snprintf(at, sizeof at, "%04Xh", static_cast<unsigned>(port));
  std::string advice = number == FaultNumber::AccessDenied ? "Run volka as root, or choose" : "Choose";
  return NotedFault{{number, port},
                    std::string("cannot read port ") + at + ": " + PortFaultWords(number) + " " +
                        advice + " a simulated machine: VOLKA_MACHINE=pc, or a profile file."};
}

}  // namespace volka::gnulinux
