#include "resident/install_sampler.h"

#include <span>

#include "resident/ems_memory.h"
#include "resident/resident_loop.h"
#include "resident/send_command.h"
#include "resident/show_settings.h"
#include "resident/swap_file.h"
#include "shell/identity.h"
#include "shell/raise_error.h"

namespace volka {

void InstallSampler(Program& program) {
  Platform& dos = program.dos;
  const JobRequest& job = program.job;

  if (SendCommand(dos, Command::PresenceCheck)) RaiseError(Error::AlreadyInstalled);

  std::uint32_t diskFree = 0;
  FindSwapFile(dos, SwapFileName, program.swapPath, diskFree);
  const std::uint32_t emsFree = EmsFreeBytes(dos);

  // Where the image really goes is the service's choice; this only decides
  // what the settings show and whether there is room at all.
  std::int16_t useEms = -1;
  if (emsFree < SwapThreshold) {
    useEms = 0;
    if (diskFree < SwapThreshold) RaiseError(Error::NoSwapSpace);
  }

  ResidentImage& resident = program.resident;
  resident.settings.ticks = job.ticks;
  resident.settings.firstPort = job.firstPort;
  resident.settings.lastPort = job.lastPort;
  resident.settings.useEms = useEms;
  resident.probeMethod = job.method;

  ShowSettings(dos, resident.settings, program.swapPath);

  // Cut the memory block to the least the program needs, then leave 8 KB
  // of room: that fixes the size of the image that is swapped.
  dos.AdjustMemory(-655360);
  dos.AdjustMemory(8192);
  dos.SetRequestIdentity(SignatureAX, SignatureDX);
  dos.SetTimerWake(static_cast<std::uint32_t>(job.ticks));
  dos.GoResident(program.swapPath, std::as_bytes(std::span(&program.resident, 1)));

  // From here on this is the resident copy, at its first wake.
  ResidentLoop(program);
}

}  // namespace volka
