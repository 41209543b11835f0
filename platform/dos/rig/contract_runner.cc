// CTRUN.EXE: the platform contract on DOS, for the DOS rig's tests. The
// batch that runs it arranges the machine (the fixture's directory and
// read-only file, TMP, the command tail " M2 $3F8") and says in CTSETUP
// what it cannot find out itself: "MAJOR.MINOR[ EMS][ RO]", the DOS
// version the PC was told to report, whether an EMS driver is there, and
// whether the fixture's file should be read-only. One line a check goes to
// standard output; the exit code is 1 when a check failed.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/contract/platform_contract.h"
#include "platform/dos/services/dos_calls.h"
#include "platform/dos/services/dos_platform.h"
#include "platform/dos/runtime/runtime_start.h"
#include "textutil/dos_info.h"

namespace volka::dos {
namespace {

RegisterBlock DosRequest(std::uint16_t ax) {
  RegisterBlock regs;
  regs.ax = ax;
  regs.ds = regs.es = ProgramSegment();
  return regs;
}

class DosHooks final : public contract::RunnerHooks {
 public:
  std::optional<Fault> FaultOf(void (*work)(void*), void* context) override {
    return CatchFault(work, context);
  }
  // INT 21h 3D00h, 3Fh and 3Eh, which the platform does not offer.
  std::optional<std::string> ReadFile(std::string_view name) override {
    std::array<char, 128> path{};
    if (name.size() >= path.size()) return std::nullopt;
    std::memcpy(path.data(), name.data(), name.size());
    RegisterBlock open = DosRequest(0x3D00);
    open.dx = OffsetOf(path.data());
    if (CallDos(open)) return std::nullopt;
    const std::uint16_t handle = open.ax;
    std::string bytes;
    static std::array<char, 512> buffer;
    for (;;) {
      RegisterBlock read = DosRequest(0x3F00);
      read.bx = handle;
      read.cx = buffer.size();
      read.dx = OffsetOf(buffer.data());
      if (CallDos(read) || read.ax == 0) break;
      bytes.append(buffer.data(), read.ax);
    }
    RegisterBlock close = DosRequest(0x3E00);
    close.bx = handle;
    CallDos(close);
    return bytes;
  }
};

// INT 21h 4301h makes the fixture's file read-only; 4300h says whether it
// is (DOSBox's folders answer yes to the first and keep nothing).
bool MadeReadOnly(const char* name) {
  RegisterBlock set = DosRequest(0x4301);
  set.cx = FileAttribute::ReadOnly;
  set.dx = OffsetOf(name);
  CallDos(set);
  RegisterBlock get = DosRequest(0x4300);
  get.dx = OffsetOf(name);
  return !CallDos(get) && (get.cx & FileAttribute::ReadOnly) != 0;
}

contract::MachineSetup SetupFrom(const std::string& facts) {
  contract::MachineSetup setup;
  if (facts.size() >= 4) {
    setup.dosMajor = static_cast<std::uint8_t>(facts[0] - '0');
    setup.dosMinor = static_cast<std::uint8_t>((facts[2] - '0') * 10 + (facts[3] - '0'));
  }
  setup.expandedMemory = facts.find("EMS") != std::string::npos;
  setup.commandTail = " M2 $3F8";
  setup.tmp = "C:\\TEMP";
  setup.programName = "CTRUN.EXE";
  const std::string readOnly(contract::Fixture::ReadOnlyFile);
  setup.readOnlyFile = facts.find("RO") != std::string::npos && MadeReadOnly(readOnly.c_str());
  return setup;
}

}  // namespace
}  // namespace volka::dos

extern "C" [[noreturn]] void volka_dos_start(std::uint32_t memoryEnd) {
  using namespace volka;
  dos::StartRuntime(memoryEnd);
  dos::DosPlatform platform;
  platform.BeginRun();
  const contract::MachineSetup setup = dos::SetupFrom(EnvironmentValue(platform, "CTSETUP"));
  dos::DosHooks hooks;
  contract::Report report;
  contract::RunContract(platform, setup, hooks, report);
  platform.WriteHandle(StdOutHandle, report.Text());
  platform.Terminate(report.Failed() ? 1 : 0);
}
