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

// The fault numbers the platform uses (DOS extended error codes where one fits).
namespace FaultNumber {
inline constexpr std::uint8_t NotOffered = 1;       // the system does not offer the function
inline constexpr std::uint8_t FileNotFound = 2;
inline constexpr std::uint8_t PathNotFound = 3;
inline constexpr std::uint8_t TooManyOpenFiles = 4;
inline constexpr std::uint8_t AccessDenied = 5;
inline constexpr std::uint8_t InvalidHandle = 6;
inline constexpr std::uint8_t OutOfMemory = 8;
inline constexpr std::uint8_t BadEnvironment = 10;
inline constexpr std::uint8_t InvalidData = 13;     // a bad machine profile
inline constexpr std::uint8_t InvalidDrive = 15;
inline constexpr std::uint8_t WriteProtected = 19;
inline constexpr std::uint8_t WriteFault = 29;
inline constexpr std::uint8_t GeneralFailure = 31;
inline constexpr std::uint8_t LockViolation = 33;  // held by a process that does not let go
inline constexpr std::uint8_t DiskFull = 39;
inline constexpr std::uint8_t InvalidParameter = 87;  // a command tail DOS cannot hold
inline constexpr std::uint8_t ProgramFault = 255;     // the program broke a rule of its own
}  // namespace FaultNumber

// Where a fault happened: the INT 21h function that failed, or the
// multiplex interrupt for the resident service's own faults.
namespace FaultLocation {
inline constexpr std::uint32_t CreateFile = 0x3C;
inline constexpr std::uint32_t CloseFile = 0x3E;
inline constexpr std::uint32_t WriteHandle = 0x40;
inline constexpr std::uint32_t DeleteFile = 0x41;
inline constexpr std::uint32_t FindFirst = 0x4E;
inline constexpr std::uint32_t RenameFile = 0x56;
inline constexpr std::uint32_t Multiplex = 0x2F;
}  // namespace FaultLocation

}  // namespace volka
