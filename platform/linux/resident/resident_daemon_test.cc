/*
 * Drives GoResident into failures it meets before forking and checks that the fault reaches the
 * caller while no socket or swap file appears. The port backend of a row decides whether port
 * access is refused, and its drive C decides whether the swap file has a directory to go in. Both
 * rows share one scratch directory, so what the first left behind would also show in the second.
 */
#include "platform/linux/resident/resident_daemon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

// Ports whose access is refused, as on a machine without the privilege.
class DeniedPorts final : public PortBackend {
 public:
  std::uint8_t In(std::uint16_t port) override { throw Fault{FaultNumber::AccessDenied, port}; }
  // Location 0 is what the first row expects; a refused read carries its port number instead.
  void EnsureAccess() override { throw Fault{FaultNumber::AccessDenied, 0}; }
};

class AllowedPorts final : public PortBackend {
 public:
  std::uint8_t In(std::uint16_t port) override { return static_cast<std::uint8_t>(port); }
  void EnsureAccess() override {}
};

// Failures that GoResident finds before it forks: each leaves no socket,
// no swap file and no process behind.
TEST(ResidentDaemonTest, FailureBeforeGoingResidentLeavesNothing) {
  const ScratchDir scratch;

  const struct {
    const char* what;
    bool denied;
    std::uint16_t emsPages;
    std::string driveC;
    Fault fault;
  } cases[] = {
      {"port access denied", true, 0, scratch.Path(), {FaultNumber::AccessDenied, 0}},
      {"swap directory missing",
       false,
       0,
       scratch / "missing",
       {FaultNumber::PathNotFound, FaultLocation::CreateFile}},
  };
  const std::array<std::byte, 16> image{};
  for (const auto& c : cases) {
    Machine machine;
    if (c.denied)
      machine.ports = std::make_unique<DeniedPorts>();
    else
      machine.ports = std::make_unique<AllowedPorts>();
    machine.dos.emsFreePages = c.emsPages;
    // Maps C: to the row's directory, so C:\~VOLKA.TMP would land in the scratch directory for the
    // first row and in a missing one for the second.
    machine.dos.drives['C'] = c.driveC;
    Console console;
    DosFiles files(machine.dos.drives);
    InstallLock lock;
    ResidentDaemon resident(console, files, machine, lock, scratch.Path());
    EXPECT_EQ(FaultOf([&] { resident.GoResident("C:\\~VOLKA.TMP", image); }), c.fault) << c.what;
    EXPECT_FALSE(scratch.Exists("volka/copy/socket")) << c.what;
    EXPECT_FALSE(scratch.Exists("~VOLKA.TMP")) << c.what;
    EXPECT_FALSE(resident.IsResidentCopy()) << c.what;
  }
}

}  // namespace
}  // namespace volka::gnulinux
