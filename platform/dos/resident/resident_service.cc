#include "platform/dos/resident/resident_service.h"

#include <array>
#include <cstring>

#include "platform/dos/services/dos_calls.h"
#include "platform/dos/services/ems_manager.h"
#include "platform/dos/runtime/heap.h"
#include "platform/dos/kernel/hooked_vectors.h"
#include "platform/dos/runtime/jump.h"
#include "platform/dos/kernel/kernel_state.h"
#include "platform/dos/resident/port_bits.h"
#include "shell/program.h"

namespace volka::dos {

namespace {

enum class Stage : std::uint8_t {
  Foreground,  // nothing hooked
  Installing,  // hooked, the swap area taken: the installing run goes on
  Resident,    // the image, woken by a request
};

// BX of the installing run's wake: no requester sends it, so the program
// finds no command in it.
constexpr std::uint16_t NoCommand = 0xFFFF;

// All of this is the image's own memory: it travels with the image.
Stage stage = Stage::Foreground;
ImageWake wake;
std::uint16_t kernelSegment = 0;
std::uint32_t blockBytes = 0;  // the program's memory from the image's start
// The program's own ResidentImage (GoResident's image): its PortState is
// the kernel's verdict bits while the image sleeps.
ResidentImage* resident = nullptr;

constexpr std::uint16_t PspParagraphs = 0x10;
// One segment at most, and a whole number of paragraphs below its end.
constexpr std::uint32_t LargestBlock = 0xFFF0;

std::uint16_t OwnPsp() { return static_cast<std::uint16_t>(ProgramSegment() - PspParagraphs); }

// `bytes` from one segment's offset to another's.
void CopyFar(std::uint16_t toSegment, std::uint16_t to, std::uint16_t fromSegment,
             std::uint16_t from, std::uint16_t bytes) {
  std::uint32_t d = to, s = from, n = bytes;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\t"
      "movw %w3, %%es\n\tmovw %w4, %%ds\n\t"
      "rep movsb\n\t"
      "popw %%es\n\tpopw %%ds"
      : "+D"(d), "+S"(s), "+c"(n)
      : "r"(toSegment), "r"(fromSegment)
      : "memory");
}

using PortBits = std::array<std::uint8_t, PortBitsBytes(PortState::Size)>;

SampledPorts Sampled() {
  const KernelSampler& sampler = volka_kernel_state.sampler;
  return {sampler.firstPort, sampler.portCount};
}

// At a wake: the samples the kernel took since the last sleep.
void FetchPortState() {
  PortBits bits;
  CopyFar(ProgramSegment(), OffsetOf(bits.data()), kernelSegment, volka_kernel_state.sampler.bits,
          PortBitsBytes(Sampled().count));
  UnpackPortBits(bits.data(), Sampled(), resident->portState);
}

// Before a sleep: what the wake did to them (a RESET) for the kernel.
void StorePortState() {
  PortBits bits;
  PackPortBits(resident->portState, Sampled(), bits.data());
  CopyFar(kernelSegment, volka_kernel_state.sampler.bits, ProgramSegment(), OffsetOf(bits.data()),
          PortBitsBytes(Sampled().count));
}

RegisterBlock Request(std::uint16_t ax) {
  RegisterBlock regs;
  regs.ax = ax;
  regs.ds = regs.es = ProgramSegment();
  return regs;
}

[[noreturn]] void NotOffered() {
  RaiseFault(Fault{FaultNumber::NotOffered, FaultLocation::Multiplex});
}

// Expanded memory for the whole image, from a manager that can exchange it
// with conventional memory in one call (57h, EMS 4.0).
bool TakeEmsPages() {
  if (!EmsManagerInstalled()) return false;
  RegisterBlock regs = Request(0x4000);
  volka_int_67(&regs);
  if (HighByte(regs.ax) != 0) return false;
  regs = Request(0x4600);
  volka_int_67(&regs);
  if (HighByte(regs.ax) != 0 || LowByte(regs.ax) < 0x40) return false;
  regs = Request(0x4300);
  regs.bx = static_cast<std::uint16_t>((blockBytes + EmsPageBytes - 1) / EmsPageBytes);
  volka_int_67(&regs);
  if (HighByte(regs.ax) != 0) return false;
  volka_kernel_state.useEms = 1;
  volka_kernel_state.emsHandle = regs.dx;
  return true;
}

void CreateSwapFile(std::string_view path) {
  KernelState& kernel = volka_kernel_state;
  if (path.size() >= sizeof kernel.swapPath || path.find('\0') != std::string_view::npos) {
    RaiseFault(Fault{FaultNumber::PathNotFound, FaultLocation::CreateFile});
  }
  std::memcpy(kernel.swapPath, path.data(), path.size());
  kernel.swapPath[path.size()] = '\0';
  RegisterBlock regs = Request(0x3C00);
  regs.cx = FileAttribute::Hidden;
  regs.dx = OffsetOf(kernel.swapPath);
  if (CallDos(regs)) RaiseFault(Fault{LowByte(regs.ax), FaultLocation::CreateFile});
  kernel.useEms = 0;
  kernel.swapHandle = regs.ax;
}

void HookVectors() {
  KernelState& kernel = volka_kernel_state;
  const bool ems = EmsManagerInstalled();
  for (int i = 0; i < HookCount; ++i) {
    if (i == HookEms && !ems) continue;
    RegisterBlock regs = Request(MakeWord(0x35, HookedVectorNumber[i]));
    CallDos(regs);
    volka_kernel_old_vectors[i] = {regs.bx, regs.es};
    regs = Request(MakeWord(0x25, HookedVectorNumber[i]));
    regs.dx = volka_kernel_hook_entries[i];
    CallDos(regs);
    kernel.hooked[i] = 1;
  }
}

void UnhookVectors() {
  KernelState& kernel = volka_kernel_state;
  volka_kernel_timer_armed = 0;
  volka_kernel_request_armed = 0;
  for (int i = 0; i < HookCount; ++i) {
    if (!kernel.hooked[i]) continue;
    RegisterBlock regs = Request(MakeWord(0x25, HookedVectorNumber[i]));
    regs.ds = volka_kernel_old_vectors[i].segment;
    regs.dx = volka_kernel_old_vectors[i].offset;
    CallDos(regs);
    kernel.hooked[i] = 0;
  }
}

void UndoInstallation() {
  UnhookVectors();
  volka_kernel_drop_swap_area();
  stage = Stage::Foreground;
}

// What the kept block needs no more: the standard handles (a redirected
// SAMPLE would keep that file open for good) and the environment.
void LetGoOfTheProcess() {
  for (std::uint16_t handle = 0; handle <= 4; ++handle) {
    RegisterBlock regs = Request(0x3E00);
    regs.bx = handle;
    CallDos(regs);
  }
  const std::uint16_t environment = ReadFarWord(OwnPsp(), 0x2C);
  if (environment != 0) {
    RegisterBlock regs = Request(0x4900);
    regs.es = environment;
    CallDos(regs);
    WriteFarWord(OwnPsp(), 0x2C, 0);
  }
}

// The installing run's first sleep: the image, as it is now, goes to the
// swap area, and the run ends keeping the PSP and the kernel. A request
// wake returns here later, in the requester's memory.
void FirstSleep() {
  PortBits bits;
  PackPortBits(resident->portState, Sampled(), bits.data());
  stage = Stage::Resident;  // as the saved image must have it
  if (volka_set_jump(&wake.jump) != 0) return;
  if (!volka_kernel_save_first_image()) {
    UndoInstallation();
    // A short write, as DOS tells of a full disk.
    RaiseFault(Fault{FaultNumber::DiskFull, FaultLocation::WriteHandle});
  }
  if (!volka_kernel_state.useEms) {
    // The file stays open for good: its directory entry gets its size now
    // (68h, from DOS 3.30; refused before, which changes nothing here).
    RegisterBlock regs = Request(0x6800);
    regs.bx = volka_kernel_state.swapHandle;
    CallDos(regs);
  }
  LetGoOfTheProcess();
  const std::uint32_t keptBytes =
      volka_kernel_state.sampler.bits + std::uint32_t{PortBitsBytes(Sampled().count)};
  volka_kernel_go_resident(bits.data(), OwnPsp(),
                           static_cast<std::uint16_t>(PspParagraphs + (keptBytes + 15) / 16));
}

}  // namespace

void AdjustProgramMemory(std::int32_t bytes) {
  if (stage != Stage::Foreground) NotOffered();
  const std::uint16_t psp = OwnPsp();
  if (blockBytes == 0) {
    const std::uint32_t end = ReadFarWord(psp, 2);
    blockBytes = (end - ProgramSegment()) * 16u;
    if (blockBytes > LargestBlock) blockBytes = LargestBlock;
  }
  const std::uint32_t least = (static_cast<std::uint32_t>(HeapUsedEnd()) + 15) / 16 * 16;
  std::int32_t wanted = static_cast<std::int32_t>(blockBytes) + bytes;
  if (wanted < static_cast<std::int32_t>(least)) wanted = static_cast<std::int32_t>(least);
  if (wanted > static_cast<std::int32_t>(LargestBlock)) wanted = LargestBlock;
  RegisterBlock regs = Request(0x4A00);
  regs.es = psp;
  regs.bx = static_cast<std::uint16_t>(PspParagraphs + (wanted + 15) / 16);
  if (CallDos(regs)) {
    // Not that much free: as much as there is (BX), never below the least.
    const std::uint32_t most = regs.bx > PspParagraphs ? (regs.bx - PspParagraphs) * 16u : 0;
    if (most < least) return;
    wanted = static_cast<std::int32_t>(most);
    regs = Request(0x4A00);
    regs.es = psp;
    regs.bx = static_cast<std::uint16_t>(PspParagraphs + wanted / 16);
    if (CallDos(regs)) return;
  }
  blockBytes = static_cast<std::uint32_t>((wanted + 15) / 16 * 16);
  HeapSetEnd(blockBytes);
}

void SetRequestWake(std::uint16_t signatureAX, std::uint16_t signatureDX) {
  if (stage != Stage::Foreground) NotOffered();
  volka_kernel_signature_ax = signatureAX;
  volka_kernel_signature_dx = signatureDX;
}

// While resident the kernel's own memory is elsewhere: the image writes
// to it there, as the kernel reads it at every tick.
void SetTimerInterval(std::uint32_t ticks) {
  if (ticks == 0) ticks = 1;
  if (stage != Stage::Resident) {
    volka_kernel_state.timerTicks = ticks;
    return;
  }
  // No timer wake runs while a request does: the kernel is busy.
  KernelState& kernel = volka_kernel_state;
  WriteFarWord(kernelSegment, OffsetOf(&kernel.timerTicks), static_cast<std::uint16_t>(ticks));
  WriteFarWord(kernelSegment, static_cast<std::uint16_t>(OffsetOf(&kernel.timerTicks) + 2),
               static_cast<std::uint16_t>(ticks >> 16));
  WriteFarWord(kernelSegment, OffsetOf(&kernel.tickCount), 0);
  WriteFarWord(kernelSegment, static_cast<std::uint16_t>(OffsetOf(&kernel.tickCount) + 2), 0);
  WriteFarByte(kernelSegment, OffsetOf(const_cast<std::uint8_t*>(&volka_kernel_timer_armed)), 1);
}

void DisarmTimer() {
  if (stage != Stage::Resident) {
    volka_kernel_timer_armed = 0;
    return;
  }
  WriteFarByte(kernelSegment, OffsetOf(const_cast<std::uint8_t*>(&volka_kernel_timer_armed)), 0);
}

std::optional<std::uint8_t> VectorHeldNow() {
  if (stage != Stage::Resident) return std::nullopt;
  return FirstHeldVector(kernelSegment);
}

void InstallResident(std::string_view swapPath, std::span<const std::byte> image) {
  if (stage != Stage::Foreground || blockBytes == 0) NotOffered();
  const std::uint16_t psp = OwnPsp();
  // Loaded high, the memory next to the kernel would not be a foreground
  // program's.
  if (psp >= 0xA000) NotOffered();
  KernelState& kernel = volka_kernel_state;
  kernelSegment = ProgramSegment();
  // The program's own record, which it hands over as bytes.
  resident = reinterpret_cast<ResidentImage*>(const_cast<std::byte*>(image.data()));
  kernel.ownPsp = psp;
  kernel.imageParagraphs = static_cast<std::uint16_t>(blockBytes / 16);
  const SampledPorts ports = PortsInTable(resident->settings);
  kernel.sampler = {ports.first, ports.count, OffsetOf(__kernel_end),
                    static_cast<std::uint8_t>(resident->probeMethod)};
  kernel.wakeOffset = OffsetOf(&wake);

  RegisterBlock regs = Request(0x3400);
  CallDos(regs);
  kernel.inDos = {regs.bx, regs.es};
  regs = Request(0x5D06);
  if (CallDos(regs)) NotOffered();
  kernel.swappableArea = {regs.si, regs.ds};

  if (!TakeEmsPages()) CreateSwapFile(swapPath);
  HookVectors();
  stage = Stage::Installing;
  // The image runs only in a foreground program's memory, so the SAMPLE
  // run is the copy's first wake: the loop takes its install time now.
  // It is a request that carries no command, so nothing is served and
  // nothing sampled: the first sample is the kernel's, at the first timer
  // wake, as with every later one.
  wake.reason = static_cast<std::uint16_t>(WakeKind::Request);
  wake.registers = RegisterBlock{};
  wake.registers.bx = NoCommand;
}

void SleepInKernel() {
  if (stage == Stage::Installing) {
    FirstSleep();
    FetchPortState();
    return;
  }
  if (stage != Stage::Resident) NotOffered();
  StorePortState();
  if (volka_set_jump(&wake.jump) == 0) volka_image_to_kernel(kernelSegment);
  FetchPortState();
}

WakeKind CurrentWakeReason() {
  if (stage == Stage::Foreground) NotOffered();
  return static_cast<WakeKind>(wake.reason);
}

RegisterBlock& RequesterRegisters() {
  if (stage == Stage::Foreground) NotOffered();
  return wake.registers;
}

void EndResidentCopy() {
  if (stage == Stage::Resident) {
    wake.sleep = SleepKind::End;
  } else if (stage == Stage::Installing) {
    UndoInstallation();
  }
}

bool ResidentServiceInUse() { return stage != Stage::Foreground; }

void LeaveResidentService() {
  if (stage == Stage::Resident) {
    // Never INT 21h 4Ch here: with the kernel's PSP current it would end
    // the installing shell's child, not this wake.
    wake.sleep = SleepKind::End;
    volka_image_to_kernel(kernelSegment);
  }
  if (stage == Stage::Installing) UndoInstallation();
}

}  // namespace volka::dos
