// What the resident kernel keeps: the few kilobytes that stay in memory
// once the program has gone resident. It sits at the start of the image,
// so during the installing run it is that run's own memory; from then on
// the image reaches it only through the far jumps of kernel_entry.S and
// the wake block it leaves in its own memory (ImageWake).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/runtime/jump.h"
#include "platform/dos/kernel/kernel_layout.inc"
#include "platform/register_block.h"

namespace volka::dos {

// A far address as the vector table holds it.
struct FarPointer {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
};

// The vectors the kernel hooks, in the order of its entry table
// (kernel_layout.inc, which kernel_entry.S reads too).
enum HookedVector : std::uint8_t {
  HookTimer = KERNEL_HOOK_TIMER,
  HookMultiplex = KERNEL_HOOK_MULTIPLEX,
  HookDisk = KERNEL_HOOK_DISK,
  HookAbsRead = KERNEL_HOOK_ABS_READ,
  HookAbsWrite = KERNEL_HOOK_ABS_WRITE,
  HookVideo = KERNEL_HOOK_VIDEO,
  HookEms = KERNEL_HOOK_EMS,  // only where a manager is installed
  HookCount = KERNEL_HOOK_COUNT,
};

inline constexpr std::uint8_t HookedVectorNumber[HookCount] = {0x08, 0x2F, 0x13, 0x25,
                                                               0x26, 0x10, 0x67};
static_assert(HookedVectorNumber[HookTimer] == 0x08 && HookedVectorNumber[HookMultiplex] == 0x2F &&
              HookedVectorNumber[HookDisk] == 0x13 && HookedVectorNumber[HookAbsRead] == 0x25 &&
              HookedVectorNumber[HookAbsWrite] == 0x26 && HookedVectorNumber[HookVideo] == 0x10 &&
              HookedVectorNumber[HookEms] == 0x67);

// The registers as the asm entry of a request leaves them on the kernel's
// stack: FS, GS and the requester's DS and ES, then pushal's eight.
struct RequestFrame {
  std::uint16_t gs, fs, es, ds;
  std::uint32_t edi, esi, ebp, espAtPush, ebx, edx, ecx, eax;
};
static_assert(offsetof(RequestFrame, gs) == FRAME_GS && offsetof(RequestFrame, fs) == FRAME_FS &&
              offsetof(RequestFrame, es) == FRAME_ES && offsetof(RequestFrame, ds) == FRAME_DS &&
              offsetof(RequestFrame, edi) == FRAME_EDI && offsetof(RequestFrame, eax) == FRAME_EAX &&
              sizeof(RequestFrame) == FRAME_BYTES);
static_assert(offsetof(JumpBuffer, ebx) == JUMP_EBX && offsetof(JumpBuffer, esi) == JUMP_ESI &&
              offsetof(JumpBuffer, edi) == JUMP_EDI && offsetof(JumpBuffer, ebp) == JUMP_EBP &&
              offsetof(JumpBuffer, esp) == JUMP_ESP && offsetof(JumpBuffer, eip) == JUMP_EIP);

// What the timer wake samples: the range clipped to the port table, and
// where its verdict bits lie in the kernel's segment (kernel_sample.S).
struct KernelSampler {
  std::uint16_t firstPort;
  std::uint16_t portCount;  // 0 when the range misses the table
  std::uint16_t bits;
  std::uint8_t method;  // ProbeMethod
};
// The verdict bits of `ports` ports: a free byte and a used byte for each
// eight (kernel_sample.S).
constexpr std::uint16_t PortBitsBytes(std::uint16_t ports) {
  return static_cast<std::uint16_t>((ports + 7) / 8 * 2);
}
static_assert(offsetof(KernelSampler, firstPort) == SAMPLER_FIRST_PORT &&
              offsetof(KernelSampler, portCount) == SAMPLER_PORT_COUNT &&
              offsetof(KernelSampler, bits) == SAMPLER_BITS &&
              offsetof(KernelSampler, method) == SAMPLER_METHOD);

// What happens when the image sleeps, as its wake leaves it.
enum class SleepKind : std::uint16_t {
  Sleep = 0,  // swap out, wait for the next request
  End = 1,    // the copy ends: removed, or inert where a later program holds a vector
};

// In the image's own memory: where it was when it slept, and what its wake
// was about. The kernel writes it before it resumes the image and reads it
// when the image sleeps again.
struct ImageWake {
  JumpBuffer jump;  // where it slept: the way back into it
  std::uint16_t reason = 0;  // WakeKind
  SleepKind sleep = SleepKind::Sleep;
  RegisterBlock registers;  // the requester's, then the answer
};

struct KernelState {
  // Fixed during the installing run.
  std::uint16_t ownPsp;
  std::uint16_t imageParagraphs;  // the swapped image: offset 0 up to the block's end
  std::uint16_t wakeOffset;       // the image's ImageWake
  FarPointer inDos;
  FarPointer swappableArea;  // 5D06h: byte 0 the critical-error flag, word 10h the current PSP
  std::uint8_t useEms;
  std::uint8_t hooked[HookCount];  // 1 where the vector was hooked
  std::uint16_t emsHandle;
  std::uint16_t swapHandle;
  char swapPath[80];  // with EMS, the request wake's 57h move record instead
  KernelSampler sampler;

  // The life of the copy; only a wake changes them.
  std::uint8_t inert;  // passes everything on, answers nothing
  std::uint32_t timerTicks;
  std::uint32_t tickCount;

  // One request at a time (busy): the requester's context.
  std::uint16_t requesterPsp;
  FarPointer requesterDta;
  // INT 23h, 24h: the kernel's own outside a wake, exchanged with the
  // vector table's (kernel_request.S).
  FarPointer requesterBreak, requesterCriticalError;
  std::uint16_t extendedError[11];  // 59h's answer, as 5D0Ah takes it back
};

static_assert(offsetof(RequestFrame, esi) == FRAME_ESI && offsetof(RequestFrame, ebp) == FRAME_EBP &&
              offsetof(RequestFrame, ebx) == FRAME_EBX && offsetof(RequestFrame, edx) == FRAME_EDX &&
              offsetof(RequestFrame, ecx) == FRAME_ECX);
static_assert(offsetof(ImageWake, reason) == WAKE_REASON && offsetof(ImageWake, sleep) == WAKE_SLEEP &&
              offsetof(ImageWake, registers) == WAKE_REGISTERS && sizeof(ImageWake) == WAKE_BYTES &&
              sizeof(RegisterBlock) == 18 && offsetof(RegisterBlock, es) == 16);
static_assert(offsetof(KernelState, ownPsp) == STATE_OWN_PSP &&
              offsetof(KernelState, imageParagraphs) == STATE_IMAGE_PARAGRAPHS &&
              offsetof(KernelState, wakeOffset) == STATE_WAKE_OFFSET &&
              offsetof(KernelState, inDos) == STATE_IN_DOS &&
              offsetof(KernelState, swappableArea) == STATE_SWAPPABLE_AREA &&
              offsetof(KernelState, useEms) == STATE_USE_EMS &&
              offsetof(KernelState, hooked) == STATE_HOOKED &&
              offsetof(KernelState, emsHandle) == STATE_EMS_HANDLE &&
              offsetof(KernelState, swapHandle) == STATE_SWAP_HANDLE &&
              offsetof(KernelState, swapPath) == STATE_SWAP_PATH &&
              offsetof(KernelState, sampler) == STATE_SAMPLER &&
              offsetof(KernelState, inert) == STATE_INERT &&
              offsetof(KernelState, timerTicks) == STATE_TIMER_TICKS &&
              offsetof(KernelState, tickCount) == STATE_TICK_COUNT &&
              offsetof(KernelState, requesterPsp) == STATE_REQUESTER_PSP &&
              offsetof(KernelState, requesterDta) == STATE_REQUESTER_DTA &&
              offsetof(KernelState, requesterBreak) == STATE_REQUESTER_BREAK &&
              offsetof(KernelState, requesterCriticalError) == STATE_REQUESTER_BREAK + 4 &&
              offsetof(KernelState, extendedError) == STATE_EXTENDED_ERROR);

extern "C" {
extern KernelState volka_kernel_state;
// Kept by kernel_entry.S, which tests them at every interrupt.
extern FarPointer volka_kernel_old_vectors[HookCount];
extern std::uint16_t volka_kernel_signature_ax, volka_kernel_signature_dx;
extern volatile std::uint16_t volka_kernel_busy;  // a wake runs: the kernel's stack is taken
extern volatile std::uint8_t volka_kernel_request_armed, volka_kernel_timer_armed;
extern volatile std::uint8_t volka_kernel_disk_busy, volka_kernel_video_busy,
    volka_kernel_ems_busy;
// The entries of the hooked vectors (kernel_entry.S), in HookedVector order.
extern const std::uint16_t volka_kernel_hook_entries[HookCount];
void volka_kernel_break_entry();           // INT 23h during a wake: go on
void volka_kernel_critical_error_entry();  // INT 24h during a wake: fail the call
// Resumes the image at `segment` from its jump buffer; back when it sleeps.
void volka_kernel_enter_image(std::uint16_t segment, std::uint16_t jumpOffset);
// The image's way back into the kernel, once its jump buffer is filled.
[[noreturn]] void volka_image_to_kernel(std::uint16_t kernelSegment);
// During the installing run: the image into the swap area (false when
// that failed), and the swap area freed when the installation fails.
bool volka_kernel_save_first_image();
void volka_kernel_drop_swap_area();
// Copies the verdict bits (packed by the installing run at `bits`) into
// place, arms the wakes and goes resident (kernel_entry.S).
[[noreturn]] void volka_kernel_go_resident(const void* bits, std::uint16_t psp,
                                           std::uint16_t paragraphs);
// One sample pass over the sampler's range (kernel_sample.S).
void volka_kernel_sample_ports(const KernelSampler* sampler);
// The end of the kernel's code, data and stack (volka.ld): the verdict
// bits follow, as many as the range needs, and end what stays resident.
extern char __kernel_end[];
}

}  // namespace volka::dos
