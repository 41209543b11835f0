// The resident kernel's compiled code: what a timer wake and a request
// wake do once kernel_entry.S has put them on the kernel's stack. A timer
// wake reads ports and counts; only a request, which comes from a
// foreground program waiting in INT 2Fh while DOS is free, calls DOS: it
// brings the image into the requester's own memory block and gives that
// back byte for byte when the image sleeps.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/dos/dos_calls.h"
#include "platform/dos/hooked_vectors.h"
#include "platform/dos/kernel_state.h"
#include "platform/fault.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "resident/send_command.h"
#include "resident/unload_resident.h"
#include "shell/error_handler.h"
#include "shell/fixed_hex.h"
#include "shell/identity.h"
#include "shell/raise_error.h"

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
  return ReadFarWord(segment, offset);
}

void SetFarWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  WriteFarWord(segment, offset, value);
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

// The DOS error of the swap area's last failed step, as the requester's
// fault line shows it.
std::uint8_t swapError = 0;

constexpr std::uint8_t ReadHandle = 0x3F;
constexpr std::uint8_t WriteHandle = 0x40;
constexpr std::uint8_t ShortRead = 30;   // DOS's "read fault"
constexpr std::uint8_t ShortWrite = 29;  // DOS's "write fault"

// True when DOS did it; else its error is kept.
bool DosDid(RegisterBlock& regs) {
  if (!Dos(regs)) return true;
  swapError = LowByte(regs.ax);
  return false;
}

bool SeekSwap(std::uint32_t position) {
  RegisterBlock regs = DosRequest(0x4200);
  regs.bx = kernel.swapHandle;
  regs.cx = static_cast<std::uint16_t>(position >> 16);
  regs.dx = static_cast<std::uint16_t>(position & 0xFFFF);
  return DosDid(regs);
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
    if (!DosDid(regs)) return false;
    if (regs.ax != bytes) {
      swapError = function == ReadHandle ? ShortRead : ShortWrite;
      return false;
    }
  }
  return true;
}

bool SwapAt(std::uint32_t position, std::uint8_t function, std::uint16_t segment) {
  return SeekSwap(position) && TransferSwap(function, segment);
}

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
  const std::uint8_t status = Ems(MakeWord(0x57, function), 0, &move);
  if (status != 0) swapError = ShortRead;
  return status == 0;
}

// Where the requester's own bytes are after a step of the swap.
enum class Requester : std::uint8_t {
  Intact,  // its memory is its own again, or was never touched
  Lost,    // its memory holds (part of) the image; its bytes are out of reach
};

// The image into the requester's memory at `segment`, the requester's bytes
// out to the swap area in its place. False with the requester Intact when
// nothing could be done; a file that fails halfway is read back.
bool SwapIn(std::uint16_t segment, Requester& requester) {
  requester = Requester::Intact;
  if (kernel.useEms) return EmsMoveFunction(EmsExchange, segment);
  // The requester's bytes go first, checked, to the file's second half.
  if (!SwapAt(ImageBytes(), WriteHandle, segment)) return false;
  if (SwapAt(0, ReadHandle, segment)) return true;
  const std::uint8_t error = swapError;
  if (!SwapAt(ImageBytes(), ReadHandle, segment)) requester = Requester::Lost;
  swapError = error;
  return false;
}

// The reverse: true when the image was saved. The requester gets its bytes
// back in either case, as far as the swap area still gives them.
bool SwapOut(std::uint16_t segment, Requester& requester) {
  requester = Requester::Intact;
  if (kernel.useEms) {
    if (EmsMoveFunction(EmsExchange, segment)) return true;
    requester = Requester::Lost;
    return false;
  }
  const bool saved = SwapAt(0, WriteHandle, segment);
  const std::uint8_t error = swapError;
  if (!SwapAt(ImageBytes(), ReadHandle, segment)) requester = Requester::Lost;
  if (!saved) swapError = error;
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
Requester ReleaseSwap(std::uint16_t segment) {
  const bool back = kernel.useEms ? EmsMoveFunction(EmsMoveOnly, segment)
                                  : SwapAt(ImageBytes(), ReadHandle, segment);
  FreeSwapArea();
  return back ? Requester::Intact : Requester::Lost;
}

bool SwapFileThere() {
  if (kernel.useEms) return true;
  RegisterBlock regs = DosRequest(0x4300);
  regs.dx = Offset(kernel.swapPath);
  return DosDid(regs);
}

// --- The requester's state during a wake --------------------------------

constexpr std::uint16_t BreakVector = 0x23 * 4;
constexpr std::uint16_t CriticalErrorVector = 0x24 * 4;

FarPointer VectorAt(std::uint16_t at) { return {FarWord(0, at), FarWord(0, at + 2)}; }

void SetVectorAt(std::uint16_t at, FarPointer to) {
  SetFarWord(0, at, to.offset);
  SetFarWord(0, static_cast<std::uint16_t>(at + 2), to.segment);
}

FarPointer KernelEntry(void (*entry)()) {
  return {Offset(reinterpret_cast<const void*>(entry)), Segment()};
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

// The kernel's own INT 23h and 24h in the vector table before its first
// DOS call: with BREAK ON, DOS runs whatever INT 23h is in place inside
// any call, and the requester's would abort it in the middle of the wake.
// Then the requester's extended error and DTA saved, and the kernel's own
// PSP and DTA in their place.
void TakeOver() {
  asm volatile("cli" ::: "memory");
  kernel.requesterBreak = VectorAt(BreakVector);
  kernel.requesterCriticalError = VectorAt(CriticalErrorVector);
  SetVectorAt(BreakVector, KernelEntry(&volka_kernel_break_entry));
  SetVectorAt(CriticalErrorVector, KernelEntry(&volka_kernel_critical_error_entry));
  asm volatile("sti" ::: "memory");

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
  SetPsp(kernel.ownPsp);
  SetDta({0x80, kernel.ownPsp});
}

// The reverse, the requester's INT 23h and 24h back only after the last
// DOS call.
void GiveBack() {
  SetPsp(kernel.requesterPsp);
  SetDta(kernel.requesterDta);
  RegisterBlock regs = DosRequest(0x5D0A);
  regs.dx = Offset(kernel.extendedError);
  Dos(regs);
  asm volatile("cli" ::: "memory");
  SetVectorAt(BreakVector, kernel.requesterBreak);
  SetVectorAt(CriticalErrorVector, kernel.requesterCriticalError);
  asm volatile("sti" ::: "memory");
}

// True while a disk, video or EMS call is under way: a sample then waits
// for the next tick, since reading an IDE data or status port in the
// middle of a sector transfer takes bytes out of it (measured: a range
// over 1F0h hangs the FreeDOS PC at its next disk access).
bool DevicesBusy() {
  return volka_kernel_disk_busy != 0 || volka_kernel_video_busy != 0 ||
         volka_kernel_ems_busy != 0;
}

// --- The screen, for what the kernel says itself --------------------------

void Teletype(char c) {
  // The BIOS's teletype on the page shown. Some BIOSes do not keep BP here.
  const std::uint16_t page = static_cast<std::uint16_t>(FarWord(0x40, 0x62) & 0xFF);
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               :
               : "a"(MakeWord(0x0E, static_cast<std::uint8_t>(c))),
                 "b"(static_cast<std::uint16_t>(page << 8 | 0x07))
               : "cc", "memory", "ecx", "edx", "esi", "edi");
}

void Show(std::string_view text) {
  for (const char c : text) Teletype(c);
}

void ShowLineEnd() {
  Teletype('\r');
  Teletype('\n');
}

// The fault line of DOS error `error` at the multiplex interrupt, as the
// program's error handler writes any fault line: no line end after it.
void ShowFault(std::uint8_t error) {
  Show(Title);
  Show(": Error #");
  char digits[3];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + error % 10);
    error = static_cast<std::uint8_t>(error / 10);
  } while (error != 0);
  while (count > 0) Teletype(digits[--count]);
  Show(" at address $");
  Show(FixedHex(static_cast<std::int16_t>(FaultLocation::Multiplex), 8));
  Show("!");
}

// --- Removal ------------------------------------------------------------

// Without DOS: the vector table written with interrupts off, and the
// kernel's block handed back by its memory control block. The code and
// the stack stay in memory until something else allocates them, and
// nothing does before the IRET to the requester.
void RemoveKernel() {
  volka_kernel_timer_armed = 0;
  volka_kernel_request_armed = 0;
  asm volatile("cli" ::: "memory");
  for (int i = 0; i < HookCount; ++i) {
    if (!kernel.hooked[i]) continue;
    SetVectorAt(static_cast<std::uint16_t>(HookedVectorNumber[i] * 4), volka_kernel_old_vectors[i]);
  }
  asm volatile("sti" ::: "memory");
  SetFarWord(static_cast<std::uint16_t>(kernel.ownPsp - 1), 1, 0);
}

// --- A request ------------------------------------------------------------

// Whether the image can run now, in the current PSP's own block, loaded
// low or high: a flat image runs at any paragraph.
bool CanServeNow() {
  if (FarByte(kernel.inDos) != 0 || FarByte(kernel.swappableArea) != 0) return false;
  if (DevicesBusy()) return false;
  if ((FarWord(0x50, 0) & 0xFF) == 1) return false;  // print screen at work
  const std::uint16_t psp = CurrentPsp();
  if (psp == kernel.ownPsp) return false;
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

// What the kernel does once the requester's state is its own again.
struct AfterRequest {
  bool removeCopy = false;    // the copy leaves memory
  bool endRequester = false;  // the requester's memory holds the image: it cannot go on
};

// The AX of a refused request: the copy is there but cannot run now.
void Refuse(RequestFrame& frame) { frame.eax &= 0xFFFF0000u; }

// The answer of a served request, in the requester's registers.
void Answer(RequestFrame& frame) {
  RegisterBlock regs = RegistersOf(frame);
  regs.ax = SignatureAX;
  regs.dx = SignatureDX;
  regs.bx = AnswerCode;
  PutRegisters(frame, regs);
}

// The copy cannot go on (its image is gone, or it ends): removed when every
// vector is still ours, else it stays, inert, passing everything on.
AfterRequest EndCopy() {
  if (!FirstHeldVector(Segment())) return {.removeCopy = true};
  kernel.inert = 1;
  volka_kernel_request_armed = 0;
  volka_kernel_timer_armed = 0;
  return {};
}

// The image is out of reach (the swap file deleted, its drive gone): an
// UNLOAD is still carried out, as the image would, and says so; any other
// request is refused.
AfterRequest WithoutImage(RequestFrame& frame) {
  if (static_cast<std::uint16_t>(frame.ebx) != Command::Unload) {
    Refuse(frame);
    return {};
  }
  Answer(frame);
  Show(UninstallingText);
  Show(Title);
  Show(UninstallingEnd);
  ShowLineEnd();
  if (const std::optional<std::uint8_t> held = FirstHeldVector(Segment())) {
    Show(Title);
    Show(HeldVectorBefore);
    Show(FixedHex(*held, 2));
    Show(HeldVectorAfter);
    frame.ecx = (frame.ecx & 0xFFFF0000u) | ExitCodeFor(Error::UnloadFailed);
    return {};
  }
  FreeSwapArea();
  return {.removeCopy = true};
}

// Runs the image once, from its last sleep to its next; the requester's
// registers in, the answer out.
AfterRequest RunImage(RequestFrame& frame, std::uint16_t segment) {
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

  Requester requester;
  if (wake.sleep == SleepKind::Sleep) {
    if (SwapOut(segment, requester)) return {.endRequester = requester == Requester::Lost};
    // The image is lost: the work was done, but nothing is left to wake.
    const std::uint8_t error = swapError;
    FreeSwapArea();
    AfterRequest after = EndCopy();
    swapError = error;
    after.endRequester = requester == Requester::Lost;
    if (!after.endRequester) {
      ShowFault(error);
      frame.ecx = (frame.ecx & 0xFFFF0000u) | ExitCodeFor(error);
    }
    return after;
  }
  // The copy ends.
  requester = ReleaseSwap(segment);
  const std::uint8_t error = swapError;
  AfterRequest after = EndCopy();
  swapError = error;
  after.endRequester = requester == Requester::Lost;
  return after;
}

// The requester's memory holds the image, and its own bytes are out of
// reach: it must not resume. Its process ends, as a DOS failure ends any
// program, with the fault line; the kernel's wake ends with it. Its state
// is its own again (GiveBack), so that DOS ends the requester.
[[noreturn]] void EndRequester() {
  ShowFault(swapError);
  volka_kernel_busy = 0;
  ExitToDos(ExitCodeFor(swapError));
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
  if (kernel.inert) return 0;
  if (kernel.tickCount + 1 < kernel.timerTicks) {
    ++kernel.tickCount;
    return 0;
  }
  if (!DevicesBusy()) {
    kernel.tickCount = 0;
    volka_kernel_sample_ports(&kernel.sampler);
  }
  return 0;
}

extern "C" std::uint8_t volka_kernel_request(RequestFrame* frame) {
  if (kernel.inert) return PassOn;
  if (!CanServeNow()) {
    Refuse(*frame);
    return Answered;
  }
  kernel.requesterPsp = CurrentPsp();
  const auto segment = static_cast<std::uint16_t>(kernel.requesterPsp + 0x10);
  TakeOver();
  Requester requester = Requester::Intact;
  AfterRequest after;
  if (SwapFileThere() && SwapIn(segment, requester)) {
    after = RunImage(*frame, segment);
  } else if (requester == Requester::Lost) {
    after.endRequester = true;  // the image stays whole in the swap file
  } else {
    after = WithoutImage(*frame);
  }
  GiveBack();
  if (after.removeCopy) RemoveKernel();
  if (after.endRequester) EndRequester();
  return Answered;
}

}  // namespace volka::dos
