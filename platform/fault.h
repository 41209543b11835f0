// A failure: a number and a 32-bit location. The machine's faults carry a
// DOS-style number (1..255, never 101..119); the program's own errors are
// raised the same way with their number (101..119) and location 0.
//
// One way to raise a failure and one way back: RaiseFault ends the work
// that CatchFault runs, wherever it is raised inside it, and CatchFault
// hands the fault back. Each platform carries a fault back its own way
// (fault_trap.cc beside its other files): nothing between the two sees it,
// and nothing the work left half done is undone. Memory the work took is
// given back, also memory it left with an object from outside the work,
// which must not be used after the fault; any other thing the work holds
// (an open file) its owner releases.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace volka {

struct Fault {
  std::uint8_t number;
  std::uint32_t location;
};

// One of the program's own error numbers, which no platform fault takes.
constexpr bool IsProgramErrorNumber(std::uint8_t number) { return number >= 101 && number <= 119; }

// Ends the work of the innermost CatchFault with `fault`.
[[noreturn]] void RaiseFault(Fault fault);

// Runs work(context). Returns the fault raised while it ran, or nullopt
// when it returned. The end of the program passes through.
std::optional<Fault> CatchFault(void (*work)(void*), void* context);

template <typename Work>
std::optional<Fault> CatchFault(Work&& work) {
  using Callable = std::remove_reference_t<Work>;
  return CatchFault([](void* context) { (*static_cast<Callable*>(context))(); },
                    const_cast<void*>(static_cast<const void*>(std::addressof(work))));
}

// The fault numbers the platform uses (DOS extended error codes where one
// fits), each once: the constants and the table the manuals are held to
// come from this list. The last column says whether the DOS edition can
// raise it too or only the Linux host (the environment block, a machine
// profile, the command tail).
#define VOLKA_FAULT_NUMBERS(X)                                                 \
  X(NotOffered, 1, true)        /* the system does not offer the function */  \
  X(FileNotFound, 2, true)                                                     \
  X(PathNotFound, 3, true)                                                     \
  X(TooManyOpenFiles, 4, true)                                                 \
  X(AccessDenied, 5, true)                                                     \
  X(InvalidHandle, 6, true)                                                    \
  X(OutOfMemory, 8, true)                                                      \
  X(BadEnvironment, 10, false)                                                 \
  X(InvalidData, 13, false)     /* a bad machine profile */                   \
  X(InvalidDrive, 15, true)                                                    \
  X(WriteProtected, 19, true)                                                  \
  X(WriteFault, 29, true)                                                      \
  X(ReadFault, 30, true)        /* a short read of the program's own file */  \
  X(GeneralFailure, 31, true)                                                  \
  X(LockViolation, 33, true)    /* held by a process that does not let go */  \
  X(DiskFull, 39, true)                                                        \
  X(InvalidParameter, 87, false) /* a command tail DOS cannot hold */         \
  X(ProgramFault, 255, true)    /* the program broke a rule of its own */

namespace FaultNumber {
#define VOLKA_FAULT_CONSTANT(name, number, onDos) inline constexpr std::uint8_t name = number;
VOLKA_FAULT_NUMBERS(VOLKA_FAULT_CONSTANT)
#undef VOLKA_FAULT_CONSTANT

struct Entry {
  std::uint8_t number;
  bool onDos;
};
inline constexpr Entry All[] = {
#define VOLKA_FAULT_ENTRY(name, number, onDos) {number, onDos},
    VOLKA_FAULT_NUMBERS(VOLKA_FAULT_ENTRY)
#undef VOLKA_FAULT_ENTRY
};
}  // namespace FaultNumber

// Where a fault happened: the INT 21h function that failed, or the
// multiplex interrupt for the resident service's own faults.
namespace FaultLocation {
inline constexpr std::uint32_t CreateFile = 0x3C;
inline constexpr std::uint32_t OpenFile = 0x3D;
inline constexpr std::uint32_t CloseFile = 0x3E;
inline constexpr std::uint32_t ReadFile = 0x3F;
inline constexpr std::uint32_t WriteHandle = 0x40;
inline constexpr std::uint32_t DeleteFile = 0x41;
inline constexpr std::uint32_t SeekFile = 0x42;
inline constexpr std::uint32_t FindFirst = 0x4E;
inline constexpr std::uint32_t RenameFile = 0x56;
inline constexpr std::uint32_t Multiplex = 0x2F;
}  // namespace FaultLocation

}  // namespace volka
