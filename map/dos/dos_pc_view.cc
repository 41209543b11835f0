/*
 * Reads the running PC for the fact sections: mask registers, single bytes of low memory, and
 * scans for ranges that hold only FFh. Linear addresses become a segment and an offset below 16,
 * so C8005h is read at C800:0005.
 */
#include "map/dos/dos_pc_view.h"

#include "platform/dos/services/dos_calls.h"

namespace volka::vmap {

std::uint8_t DosPcView::PortIn(std::uint16_t port) {
  switch (port) {
    case map::MasterMaskPort: return dos::InByte(map::MasterMaskPort);
    case map::SlaveMaskPort: return dos::InByte(map::SlaveMaskPort);
    default: return 0xFF;
  }
}

std::uint8_t DosPcView::Peek(std::uint32_t address) {
  return dos::ReadFarByte(static_cast<std::uint16_t>(address >> 4),
                          static_cast<std::uint16_t>(address & 0xF));
}

bool DosPcView::ReadsEmpty(std::uint32_t address, std::uint32_t bytes) {
  while (bytes > 0) {
    // At most 32 KB a scan, from an offset below 16: never past the
    // segment's end.
    const std::uint32_t count = bytes < 0x8000 ? bytes : 0x8000;
    bool empty;
    std::uint32_t di = address & 0xF, cx = count;
    // ES is restored because the surrounding code relies on it. `count` is at least 1, so the scan
    // sets ZF itself: set if every byte was FFh, clear at the first other byte.
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n\t"
        "repe scasb\n\t"
        "popw %%es"
        : "=@ccz"(empty), "+D"(di), "+c"(cx)
        : [segment] "r"(static_cast<std::uint16_t>(address >> 4)), "a"(0xFF)
        : "memory");
    if (!empty) return false;
    // A full scan adds 8000h, a multiple of 16, so the offset stays the same.
    address += count;
    bytes -= count;
  }
  return true;
}

}  // namespace volka::vmap
