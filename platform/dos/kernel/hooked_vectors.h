// Whether the vectors the kernel hooked still lead to it: the one rule of
// its removal, for the kernel itself and for the image, which reads the
// kernel's memory from wherever it runs.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos/services/dos_calls.h"
#include "platform/dos/kernel/kernel_state.h"

namespace volka::dos {

// The first hooked vector, in the entry table's order, that no longer
// leads to the kernel at `kernelSegment` (a program loaded since hooked it
// over ours); nullopt when all of them still do.
inline std::optional<std::uint8_t> FirstHeldVector(std::uint16_t kernelSegment) {
  for (int i = 0; i < HookCount; ++i) {
    if (ReadFarByte(kernelSegment, OffsetOf(&volka_kernel_state.hooked[i])) == 0) continue;
    const auto at = static_cast<std::uint16_t>(HookedVectorNumber[i] * 4);
    if (ReadFarWord(0, at) != volka_kernel_hook_entries[i] ||
        ReadFarWord(0, static_cast<std::uint16_t>(at + 2)) != kernelSegment) {
      return HookedVectorNumber[i];
    }
  }
  return std::nullopt;
}

}  // namespace volka::dos
