// A failure of the machine: a DOS-style number (1..255, never 101..119,
// which are the program's own errors) and a 32-bit location. The platform
// throws it; the program's one error handler catches it.
#pragma once

#include <cstdint>

namespace volka {

struct Fault {
  std::uint8_t number;
  std::uint32_t location;
};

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
