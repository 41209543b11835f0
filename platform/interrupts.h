// The software interrupts of the DOS machine, and the fixed facts of the
// one driver behind them that the program looks for.
#pragma once

#include <cstdint>
#include <string_view>

namespace volka {

// The software interrupts the machine offers.
namespace InterruptVector {
inline constexpr std::uint8_t Dos = 0x21;
inline constexpr std::uint8_t Multiplex = 0x2F;
inline constexpr std::uint8_t ExpandedMemory = 0x67;
}  // namespace InterruptVector

// Expanded memory as its standard fixes it: the size of one page, and the
// device name at offset 0Ah of the driver's header that INT 21h 3567h finds.
inline constexpr std::uint32_t EmsPageBytes = 16384;
inline constexpr std::string_view EmsDeviceName = "EMMXXXX0";
inline constexpr std::uint16_t EmsDeviceNameOffset = 0x0A;

}  // namespace volka
