// The volka executable: the program on the Linux host.
#include <cstdlib>
#include <string>

#include "platform/linux/services/linux_platform.h"
#include "platform/linux/system/process_start.h"
#include "resident/send_command.h"
#include "shell/error_handler.h"
#include "shell/identity.h"
#include "shell/run_program.h"

// Answers a host option and exits, or else builds the platform from the command line and
// environment and runs the program on it.
int main(int argc, char** argv) {
  // Comes before anything opens a file: open takes the lowest free descriptor, so with 1 closed a
  // later file would receive standard output.
  volka::gnulinux::OpenClosedStandardStreams();
  volka::gnulinux::IgnoreBrokenPipes();
  using HostOption = volka::gnulinux::ProcessStart::HostOption;
  const auto start = volka::gnulinux::ProcessStart::FromProcess(argc, argv);
  // Any option but None ends the run here, before VOLKA_MACHINE is read; all except Version get
  // the help text.
  if (const HostOption option = start.AsksTheHost(); option != HostOption::None) {
    const auto fault = option == HostOption::Version
                           ? volka::gnulinux::ShowVersion()
                           : volka::gnulinux::ShowOnStandardOutput(
                                   volka::HelpScreenAsText() + "\n" +
                                   std::string(volka::gnulinux::LinuxHelpLines));
    return fault ? volka::ExitCodeFor(fault->number) : 0;
  }
  // Null when unset; unset and empty both give "/tmp".
  const char* tempDir = std::getenv("TMPDIR");
  volka::gnulinux::LinuxPlatform platform(
      volka::gnulinux::LoadMachine(std::getenv("VOLKA_MACHINE"),
                               tempDir != nullptr && *tempDir != '\0' ? tempDir : "/tmp"),
      start,
      // REPORT's copy writes the report: the one file a requester makes.
      {volka::Command::Report, std::string(volka::ReportFileName)});
  // If this returns, main ends without a return statement, so the exit status is 0.
  volka::RunProgram(platform);
}
