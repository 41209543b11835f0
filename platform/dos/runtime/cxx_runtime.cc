// What the C++ library and the compiler call in a program without the
// hosted library: memory from the program's heap, the library's reports of
// a broken rule, and the few ends that cannot happen. Each is a fault, so
// it reaches the program's handler and its error line.
#include <bits/functexcept.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/dos/runtime/heap.h"
#include "platform/fault.h"

namespace {

[[noreturn]] void OutOfMemory() { volka::RaiseFault(volka::Fault{volka::FaultNumber::OutOfMemory, 0}); }
[[noreturn]] void BrokenRule() { volka::RaiseFault(volka::Fault{volka::FaultNumber::ProgramFault, 0}); }

void* Allocate(std::size_t bytes) {
  void* memory = volka::dos::HeapAllocate(bytes);
  if (memory == nullptr) OutOfMemory();
  return memory;
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void operator delete(void* memory) noexcept { volka::dos::HeapFree(memory); }
void operator delete[](void* memory) noexcept { volka::dos::HeapFree(memory); }
void operator delete(void* memory, std::size_t) noexcept { volka::dos::HeapFree(memory); }
void operator delete[](void* memory, std::size_t) noexcept { volka::dos::HeapFree(memory); }

namespace std {

// More than the heap can hold, or more than a container may hold at all.
void __throw_bad_alloc() { OutOfMemory(); }
void __throw_bad_array_new_length() { OutOfMemory(); }
void __throw_length_error(const char*) { OutOfMemory(); }
// A position or an argument outside what the library allows.
void __throw_logic_error(const char*) { BrokenRule(); }
void __throw_out_of_range(const char*) { BrokenRule(); }
void __throw_out_of_range_fmt(const char*, ...) { BrokenRule(); }
void __throw_invalid_argument(const char*) { BrokenRule(); }

}  // namespace std

extern "C" {

void abort() { BrokenRule(); }
void __cxa_pure_virtual() { BrokenRule(); }

}  // extern "C"
