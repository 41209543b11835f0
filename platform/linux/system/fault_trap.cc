// The way back from a fault on Linux: a C++ exception. Unwinding runs the
// destructors between the raise and the catch, so memory goes back on its
// own; running out of it (std::bad_alloc) is fault 8 like a DOS
// allocation that fails. Every other exception passes through, as the end
// of the program in the test double does.
#include <new>

#include "platform/fault.h"

namespace volka {

void RaiseFault(Fault fault) { throw fault; }

std::optional<Fault> CatchFault(void (*work)(void*), void* context) {
  try {
    work(context);
  } catch (const Fault& fault) {
    return fault;
  } catch (const std::bad_alloc&) {
    return Fault{FaultNumber::OutOfMemory, 0};
  }
  return std::nullopt;
}

}  // namespace volka
