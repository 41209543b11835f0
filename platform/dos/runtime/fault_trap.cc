// The way back from a fault on DOS, where nothing unwinds: CatchFault
// keeps the registers and the stack pointer of its frame (jump.S) and a
// mark of the heap; RaiseFault jumps back to the innermost one, which gives
// back every block the failed work allocated. Nothing else is undone:
// whoever holds a file or a vector across a raise closes or restores it
// itself. The frames in between are left as they are, without their
// destructors.
#include "platform/dos/services/dos_calls.h"
#include "platform/dos/runtime/heap.h"
#include "platform/dos/runtime/jump.h"
#include "platform/fault.h"

namespace volka {

namespace {

struct Trap {
  dos::JumpBuffer jump;
  Trap* outer;
  dos::HeapMark mark;
  Fault fault;
};

Trap* innermost = nullptr;

// Raised before the handler exists, or after it: there is no one to show
// it, and the program ends at once.
constexpr std::uint8_t NoHandlerExitCode = 255;

}  // namespace

void RaiseFault(Fault fault) {
  Trap* const trap = innermost;
  if (trap == nullptr) dos::ExitToDos(NoHandlerExitCode);
  trap->fault = fault;
  dos::volka_long_jump(&trap->jump);
}

std::optional<Fault> CatchFault(void (*work)(void*), void* context) {
  Trap trap{};
  trap.outer = innermost;
  trap.mark = dos::MarkHeap();
  innermost = &trap;
  if (dos::volka_set_jump(&trap.jump) == 0) {
    work(context);
    innermost = trap.outer;
    return std::nullopt;
  }
  // Back from RaiseFault: this frame is whole again, the ones above it are gone.
  innermost = trap.outer;
  dos::HeapRelease(trap.mark);
  return trap.fault;
}

}  // namespace volka
