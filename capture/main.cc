// volka-capture: the I/O ports of the machine VOLKA_MACHINE names, as volka
// sees it, written as a machine profile on standard output. Unset (or
// `host`), that is this computer's ports, read through volka's own
// read-only real-port code; a simulated machine is captured as it replays.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/host_description.h"
#include "capture/run_capture.h"
#include "platform/linux/machine/machine.h"

namespace {

class LinuxCaptureHost final : public volka::capture::CaptureHost {
 public:
  LinuxCaptureHost(const char* selector, volka::gnulinux::Machine machine)
      : selector_(selector != nullptr ? selector : ""), machine_(std::move(machine)) {}

  std::string MachineProblem() override { return machine_.startProblem; }
  volka::gnulinux::PortBackend& Ports() override { return *machine_.ports; }
  volka::capture::CaptureContext Describe() override {
    volka::capture::CaptureContext context = volka::capture::DescribeThisHost();
    if (!selector_.empty() && selector_ != "host") {
      context.machine = "simulated by volka, VOLKA_MACHINE=" + selector_ + " (no real port read)";
    }
    return context;
  }
  bool ErrorIsTerminal() override { return isatty(STDERR_FILENO) == 1; }
  void Error(std::string_view text) override { WriteAll(STDERR_FILENO, text); }
  int Output(std::string_view text) override { return WriteAll(STDOUT_FILENO, text); }

 private:
  static int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = write(fd, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
  }

  std::string selector_;
  volka::gnulinux::Machine machine_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* selector = std::getenv("VOLKA_MACHINE");
  const char* tempDir = std::getenv("TMPDIR");
  LinuxCaptureHost host(selector,
                        volka::gnulinux::LoadMachine(selector, tempDir != nullptr && *tempDir != '\0'
                                                               ? tempDir
                                                               : "/tmp"));
  return volka::capture::RunCapture(std::vector<std::string>(argv + 1, argv + argc), host);
}
