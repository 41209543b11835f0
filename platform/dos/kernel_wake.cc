// The resident kernel's compiled code: what a timer wake and a request
// wake do once kernel_entry.S has put them on the kernel's stack. A timer
// wake reads ports and counts; only a request, which comes from a
// foreground program waiting in INT 2Fh while DOS is free, calls DOS: it
// brings the image into the requester's own memory block and gives that
// back byte for byte when the image sleeps.
#include <cstddef>
#include <cstring>

#include "platform/dos/dos_calls.h"
#include "platform/dos/kernel_state.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "resident/unload_resident.h"

extern "C" {
// Constant-initialised: no start-up code of its own stays resident.
constinit volka::dos::KernelState volka_kernel_state{};
}

namespace volka::dos {

namespace {

KernelState& kernel = volka_kernel_state;

constexpr std::uint8_t PassOn = 1;
constexpr std::uint8_t Answered = 0;

std::uint16_t FarWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

void SetFarWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
               :
               : "r"(segment), "r"(value), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
}

std::uint8_t FarByte(FarPointer at) {
  return static_cast<std::uint8_t>(FarWord(at.segment, at.offset) & 0xFF);
}

// `bytes` from one segment's offset to another's.
void FarCopy(std::uint16_t toSegment, std::uint16_t to, std::uint16_t fromSegment,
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

std::uint16_t Segment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

std::uint16_t Offset(const void* object) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

RegisterBlock DosRequest(std::uint16_t ax) {
  RegisterBlock regs;
  regs.ax = ax;
  regs.ds = regs.es = Segment();
  return regs;
}

// INT 67h, AH answering: AX, DX and SI in, DS = the kernel's segment.
std::uint8_t Ems(std::uint16_t ax, std::uint16_t dx, const void* si = nullptr) {
  std::uint16_t result = ax;
  asm volatile("int $0x67"
               : "+a"(result), "+d"(dx)
               : "S"(static_cast<std::uint32_t>(Offset(si)))
               : "cc", "memory");
  return HighByte(result);
}

// True when DOS refused (carry set).
bool Dos(RegisterBlock& regs) { return (volka_int_21(&regs) & CarryFlag) != 0; }

std::uint32_t ImageBytes() { return std::uint32_t{kernel.imageParagraphs} * 16; }

std::uint16_t CurrentPsp() {
  return FarWord(kernel.swappableArea.segment,
                 static_cast<std::uint16_t>(kernel.swappableArea.offset + 0x10));
}

// --- The swap area -------------------------------------------------------

bool SeekSwap(std::uint32_t position) {
  RegisterBlock regs = DosRequest(0x4200);
  regs.bx = kernel.swapHandle;
  regs.cx = static_cast<std::uint16_t>(position >> 16);
  regs.dx = static_cast<std::uint16_t>(position & 0xFFFF);
  return !Dos(regs);
}

// The image's bytes at `segment`:0 to the swap file (40h) or from it (3Fh),
// at the file's position; false unless every byte went.
bool TransferSwap(std::uint8_t function, std::uint16_t segment) {
  constexpr std::uint16_t Chunk = 0x8000;
  for (std::uint32_t done = 0; done < ImageBytes(); done += Chunk) {
    const std::uint32_t left = ImageBytes() - done;
    const std::uint16_t bytes = left < Chunk ? static_cast<std::uint16_t>(left) : Chunk;
    RegisterBlock regs = DosRequest(MakeWord(function, 0));
    regs.bx = kernel.swapHandle;
    regs.cx = bytes;
    regs.ds = static_cast<std::uint16_t>(segment + done / 16);
    regs.dx = 0;
    if (Dos(regs) || regs.ax != bytes) return false;
  }
  return true;
}

constexpr std::uint8_t ReadHandle = 0x3F;
constexpr std::uint8_t WriteHandle = 0x40;

struct [[gnu::packed]] EmsMove {
  std::uint32_t bytes;
  std::uint8_t sourceType;  // 0 conventional, 1 expanded
  std::uint16_t sourceHandle, sourceOffset, sourceSegment;
  std::uint8_t targetType;
  std::uint16_t targetHandle, targetOffset, targetSegment;
};
static_assert(sizeof(EmsMove) == 18);

constexpr std::uint8_t EmsMoveOnly = 0;
constexpr std::uint8_t EmsExchange = 1;

// EMS 57h between the pages and conventional memory at `segment`:0: a move
// (to the pages or from them) or an exchange.
bool EmsMoveFunction(std::uint8_t function, std::uint16_t segment, bool toPages = false) {
  EmsMove move{ImageBytes(), 1, kernel.emsHandle, 0, 0, 0, 0, 0, segment};
  if (toPages) {
    move.sourceType = 0;
    move.sourceHandle = 0;
    move.sourceSegment = segment;
    move.targetType = 1;
    move.targetHandle = kernel.emsHandle;
    move.targetSegment = 0;
  }
  return Ems(MakeWord(0x57, function), 0, &move) == 0;
}

// The image into the requester's memory at `segment`, the requester's bytes
// out to the swap area in its place.
bool SwapIn(std::uint16_t segment) {
  if (kernel.useEms) return EmsMoveFunction(EmsExchange, segment);
  if (!SeekSwap(ImageBytes()) || !TransferSwap(WriteHandle, segment)) return false;
  if (SeekSwap(0) && TransferSwap(ReadHandle, segment)) return true;
  // The requester's bytes are in the file whole: put them back.
  if (SeekSwap(ImageBytes())) TransferSwap(ReadHandle, segment);
  return false;
}

// The reverse; false when the image could not be saved (the requester has
// its bytes back in any case, as far as the swap area still gives them).
bool SwapOut(std::uint16_t segment) {
  if (kernel.useEms) return EmsMoveFunction(EmsExchange, segment);
  const bool saved = SeekSwap(0) && TransferSwap(WriteHandle, segment);
  if (SeekSwap(ImageBytes())) TransferSwap(ReadHandle, segment);
  return saved;
}

void FreeSwapArea() {
  if (kernel.useEms) {
    Ems(0x4500, kernel.emsHandle);
    return;
  }
  RegisterBlock regs = DosRequest(0x3E00);
  regs.bx = kernel.swapHandle;
  Dos(regs);
  regs = DosRequest(0x4301);  // hidden: cleared first, so that any DOS deletes it
  regs.cx = 0;
  regs.dx = Offset(kernel.swapPath);
  Dos(regs);
  regs = DosRequest(0x4100);
  regs.dx = Offset(kernel.swapPath);
  Dos(regs);
}

// The requester's bytes back, then the swap area given back to DOS or the
// EMS manager: the image is not needed again.
void ReleaseSwap(std::uint16_t segment) {
  if (kernel.useEms) {
    EmsMoveFunction(EmsMoveOnly, segment);
  } else if (SeekSwap(ImageBytes())) {
    TransferSwap(ReadHandle, segment);
  }
  FreeSwapArea();
}

bool SwapFileThere() {
  if (kernel.useEms) return true;
  RegisterBlock regs = DosRequest(0x4300);
  regs.dx = Offset(kernel.swapPath);
  return !Dos(regs);
}

// --- The requester's state during a wake --------------------------------

FarPointer GetVector(std::uint8_t vector) {
  RegisterBlock regs = DosRequest(MakeWord(0x35, vector));
  Dos(regs);
  return {regs.bx, regs.es};
}

void SetVector(std::uint8_t vector, FarPointer to) {
  RegisterBlock regs = DosRequest(MakeWord(0x25, vector));
  regs.ds = to.segment;
  regs.dx = to.offset;
  Dos(regs);
}

void SetPsp(std::uint16_t psp) {
  RegisterBlock regs = DosRequest(0x5000);
  regs.bx = psp;
  Dos(regs);
}

void SetDta(FarPointer dta) {
  RegisterBlock regs = DosRequest(0x1A00);
  regs.ds = dta.segment;
  regs.dx = dta.offset;
  Dos(regs);
}

// The requester's extended error, its DTA and its INT 23h and 24h saved;
// the kernel's own PSP, DTA and handlers in their place.
void TakeOver() {
  RegisterBlock regs = DosRequest(0x5900);
  regs.bx = 0;
  Dos(regs);
  std::uint16_t* error = kernel.extendedError;
  error[0] = regs.ax;
  error[1] = regs.bx;
  error[2] = regs.cx;
  error[3] = regs.dx;
  error[4] = regs.si;
  error[5] = regs.di;
  error[6] = regs.ds;
  error[7] = regs.es;
  error[8] = error[9] = 0;
  error[10] = kernel.requesterPsp;

  regs = DosRequest(0x2F00);
  Dos(regs);
  kernel.requesterDta = {regs.bx, regs.es};
  kernel.requesterBreak = GetVector(0x23);
  kernel.requesterCriticalError = GetVector(0x24);
  SetVector(0x23, {Offset(reinterpret_cast<const void*>(&volka_kernel_break_entry)), Segment()});
  SetVector(0x24,
            {Offset(reinterpret_cast<const void*>(&volka_kernel_critical_error_entry)), Segment()});
  SetPsp(kernel.ownPsp);
  SetDta({0x80, kernel.ownPsp});
}

void GiveBack() {
  SetPsp(kernel.requesterPsp);
  SetDta(kernel.requesterDta);
  SetVector(0x23, kernel.requesterBreak);
  SetVector(0x24, kernel.requesterCriticalError);
  RegisterBlock regs = DosRequest(0x5D0A);
  regs.dx = Offset(kernel.extendedError);
  Dos(regs);
}

// True while a disk, video or EMS call is under way: a sample then waits
// for the next tick, since reading an IDE data or status port in the
// middle of a sector transfer takes bytes out of it (measured: a range
// over 1F0h hangs the FreeDOS PC at its next disk access).
bool DevicesBusy() {
  return volka_kernel_disk_busy != 0 || volka_kernel_video_busy != 0 ||
         volka_kernel_ems_busy != 0;
}

// --- Removal ------------------------------------------------------------

bool VectorsStillOurs() {
  for (int i = 0; i < HookCount; ++i) {
    if (!kernel.hooked[i]) continue;
    const std::uint16_t at = static_cast<std::uint16_t>(HookedVectorNumber[i] * 4);
    if (FarWord(0, at) != volka_kernel_hook_entries[i] || FarWord(0, at + 2) != Segment()) {
      return false;
    }
  }
  return true;
}

// Without DOS: the vector table written with interrupts off, and the
// kernel's block handed back by its memory control block.
void RemoveKernel() {
  volka_kernel_timer_armed = 0;
  volka_kernel_request_armed = 0;
  asm volatile("cli" ::: "memory");
  for (int i = 0; i < HookCount; ++i) {
    if (!kernel.hooked[i]) continue;
    const std::uint16_t at = static_cast<std::uint16_t>(HookedVectorNumber[i] * 4);
    SetFarWord(0, at, volka_kernel_old_vectors[i].offset);
    SetFarWord(0, at + 2, volka_kernel_old_vectors[i].segment);
  }
  asm volatile("sti" ::: "memory");
  SetFarWord(static_cast<std::uint16_t>(kernel.ownPsp - 1), 1, 0);
}

void TryBeep() {
  if (volka_kernel_video_busy != 0) return;  // at a later tick
  kernel.beepPending = 0;
  // The BIOS's teletype, page 0: BEL. Some BIOSes do not keep BP here.
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               :
               : "a"(std::uint16_t{0x0E07}), "b"(std::uint16_t{0x0007})
               : "cc", "memory", "ecx", "edx", "esi", "edi");
}

void FailedUnloadAttempt() {
  if (++kernel.unloadAttempts < UnloadAttempts) return;
  kernel.unloading = 0;
  kernel.inert = 1;
  volka_kernel_request_armed = 0;
  kernel.beepPending = 1;
}

// One interval of the unload, as the resident copy's unload loop does it.
void TryUnload() {
  if (CurrentPsp() == kernel.parentPsp && VectorsStillOurs()) {
    RemoveKernel();
    return;
  }
  FailedUnloadAttempt();
}

// --- A request ------------------------------------------------------------

// Whether the image can run now, in the current PSP's own block.
bool CanServeNow() {
  if (FarByte(kernel.inDos) != 0 || FarByte(kernel.swappableArea) != 0) return false;
  if (DevicesBusy()) return false;
  if ((FarWord(0x50, 0) & 0xFF) == 1) return false;  // print screen at work
  const std::uint16_t psp = CurrentPsp();
  if (psp >= 0xA000 || psp == kernel.ownPsp) return false;
  const std::uint16_t block = static_cast<std::uint16_t>(psp - 1);
  return FarWord(block, 1) == psp && FarWord(block, 3) >= 0x10 + kernel.imageParagraphs;
}

void PutRegisters(RequestFrame& frame, const RegisterBlock& regs) {
  auto low = [](std::uint32_t& reg, std::uint16_t value) { reg = (reg & 0xFFFF0000u) | value; };
  low(frame.eax, regs.ax);
  low(frame.ebx, regs.bx);
  low(frame.ecx, regs.cx);
  low(frame.edx, regs.dx);
  low(frame.esi, regs.si);
  low(frame.edi, regs.di);
  low(frame.ebp, regs.bp);
  frame.ds = regs.ds;
  frame.es = regs.es;
}

RegisterBlock RegistersOf(const RequestFrame& frame) {
  RegisterBlock regs;
  regs.ax = static_cast<std::uint16_t>(frame.eax);
  regs.bx = static_cast<std::uint16_t>(frame.ebx);
  regs.cx = static_cast<std::uint16_t>(frame.ecx);
  regs.dx = static_cast<std::uint16_t>(frame.edx);
  regs.si = static_cast<std::uint16_t>(frame.esi);
  regs.di = static_cast<std::uint16_t>(frame.edi);
  regs.bp = static_cast<std::uint16_t>(frame.ebp);
  regs.ds = frame.ds;
  regs.es = frame.es;
  return regs;
}

// Runs the image once, from its last sleep to its next; the requester's
// registers in, the answer out.
void RunImage(RequestFrame& frame, std::uint16_t segment) {
  ImageWake wake;
  wake.reason = static_cast<std::uint16_t>(WakeKind::Request);
  wake.sleep = SleepKind::Sleep;
  wake.registers = RegistersOf(frame);
  const std::uint16_t wakeAt = kernel.wakeOffset;
  const std::uint16_t fromJump = static_cast<std::uint16_t>(offsetof(ImageWake, reason));
  FarCopy(segment, static_cast<std::uint16_t>(wakeAt + fromJump), Segment(),
          static_cast<std::uint16_t>(Offset(&wake) + fromJump),
          static_cast<std::uint16_t>(sizeof wake - fromJump));

  // The image reads the verdict bits from the kernel itself and writes
  // them back before it sleeps (resident_service.cc).
  volka_kernel_enter_image(segment, wakeAt);

  FarCopy(Segment(), Offset(&wake), segment, wakeAt, sizeof wake);
  PutRegisters(frame, wake.registers);

  switch (wake.sleep) {
    case SleepKind::Sleep:
      if (SwapOut(segment)) return;
      // The image is lost: nothing is left to wake.
      ReleaseSwap(segment);
      break;
    case SleepKind::Unload:
      ReleaseSwap(segment);
      kernel.unloading = 1;
      kernel.unloadAttempts = 0;
      kernel.timerTicks = UnloadRetryTicks;
      kernel.tickCount = 0;
      return;
    case SleepKind::End:
      ReleaseSwap(segment);
      break;
  }
  kernel.inert = 1;
  volka_kernel_request_armed = 0;
  volka_kernel_timer_armed = 0;
}

}  // namespace

// The installing run, while its image is still where the kernel is: the
// first copy of the image into the swap area (a file gets room for the
// requester's bytes as well, so that no later write needs more disk).
extern "C" bool volka_kernel_save_first_image() {
  if (kernel.useEms) return EmsMoveFunction(EmsMoveOnly, Segment(), true);
  return SeekSwap(0) && TransferSwap(WriteHandle, Segment()) &&
         TransferSwap(WriteHandle, Segment());
}

// The installation did not finish: the swap area goes, the file deleted.
extern "C" void volka_kernel_drop_swap_area() { FreeSwapArea(); }

// The installing run's last step, once its image is saved: from here on
// only the kernel's own code runs, since the copy overwrites the code that
// follows the kernel. The wakes are armed, then DOS keeps the kernel.
extern "C" void volka_kernel_go_resident(const void* bits, std::uint16_t psp,
                                         std::uint16_t paragraphs) {
  std::memcpy(reinterpret_cast<void*>(std::uintptr_t{kernel.sampler.bits}), bits,
              PortBitsBytes(kernel.sampler.portCount));
  kernel.tickCount = 0;
  volka_kernel_request_armed = 1;
  volka_kernel_timer_armed = 1;
  volka_go_resident(psp, paragraphs);
}

extern "C" std::uint8_t volka_kernel_timer_wake(RequestFrame*) {
  if (!kernel.inert) {
    if (kernel.tickCount + 1 < kernel.timerTicks) {
      ++kernel.tickCount;
      return 0;
    }
    if (kernel.unloading) {
      kernel.tickCount = 0;
      TryUnload();
    } else if (!DevicesBusy()) {
      kernel.tickCount = 0;
      volka_kernel_sample_ports(&kernel.sampler);
    }
  }
  if (kernel.beepPending) TryBeep();
  return 0;
}

extern "C" std::uint8_t volka_kernel_request(RequestFrame* frame) {
  if (kernel.inert) return PassOn;
  if (kernel.unloading) {
    FailedUnloadAttempt();
    return PassOn;
  }
  if (!CanServeNow()) {
    frame->eax &= 0xFFFF0000u;
    return Answered;
  }
  kernel.requesterPsp = CurrentPsp();
  const std::uint16_t segment = static_cast<std::uint16_t>(kernel.requesterPsp + 0x10);
  TakeOver();
  if (!SwapFileThere() || !SwapIn(segment)) {
    GiveBack();
    frame->eax &= 0xFFFF0000u;
    return Answered;
  }
  RunImage(*frame, segment);
  GiveBack();
  return Answered;
}

}  // namespace volka::dos
