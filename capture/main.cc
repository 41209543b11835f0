// volka-capture: this computer's I/O ports, read through volka's own
// read-only real-port code, as a machine profile on standard output.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "capture/host_description.h"
#include "capture/run_capture.h"
#include "platform/host/real_ports.h"

namespace {

class LinuxCaptureHost final : public volka::capture::CaptureHost {
 public:
  volka::host::PortBackend& Ports() override { return *ports_; }
  volka::capture::CaptureContext Describe() override { return volka::capture::DescribeThisHost(); }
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

  std::unique_ptr<volka::host::PortBackend> ports_ = volka::host::MakeRealPorts();
};

}  // namespace

int main(int argc, char** argv) {
  LinuxCaptureHost host;
  return volka::capture::RunCapture(std::vector<std::string>(argv + 1, argv + argc), host);
}
