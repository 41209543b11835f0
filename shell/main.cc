// The volka executable: the program on the Linux host.
#include <cstdlib>
#include <string>

#include "platform/host/host_platform.h"
#include "shell/run_program.h"

int main(int argc, char** argv) {
  const char* tempDir = std::getenv("TMPDIR");
  volka::host::HostPlatform platform(
      volka::host::LoadMachine(std::getenv("VOLKA_MACHINE"),
                               tempDir != nullptr && *tempDir != '\0' ? tempDir : "/tmp"),
      volka::host::ProcessStart::FromProcess(argc, argv));
  volka::RunProgram(platform);
}
