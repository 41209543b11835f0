// The volka executable: the program on the Linux host.
#include <cstdlib>
#include <string>

#include "platform/host/host_platform.h"
#include "resident/send_command.h"
#include "shell/error_handler.h"
#include "shell/identity.h"
#include "shell/run_program.h"

int main(int argc, char** argv) {
  using HostOption = volka::host::ProcessStart::HostOption;
  const auto start = volka::host::ProcessStart::FromProcess(argc, argv);
  // Options meant for the host are answered before the platform is built, so they load no machine
  // and never reach RunProgram.
  if (const HostOption option = start.AsksTheHost(); option != HostOption::None) {
    const auto fault = option == HostOption::Version
                           ? volka::host::ShowVersion()
                           : volka::host::ShowOnStandardOutput(volka::HelpScreenAsText());
    // A failed write still shows in the exit status.
    return fault ? volka::ExitCodeFor(fault->number) : 0;
  }
  // An empty TMPDIR counts as unset; both cases fall back to /tmp.
  const char* tempDir = std::getenv("TMPDIR");
  volka::host::HostPlatform platform(
      volka::host::LoadMachine(std::getenv("VOLKA_MACHINE"),
                               tempDir != nullptr && *tempDir != '\0' ? tempDir : "/tmp"),
      start,
      // REPORT's copy writes the report: the one file a requester makes.
      {volka::Command::Report, std::string(volka::ReportFileName)});
  // Never returns: the run ends through Platform::Terminate, so the exit code is not main's to
  // give.
  volka::RunProgram(platform);
}
