// The jumps of jump.S: a jump buffer holds the registers a call keeps
// (EBX, ESI, EDI, EBP), the stack pointer and the return address of the
// SetJump that filled it. Offsets only: a buffer filled in one segment is
// good in another that holds the same bytes.
#pragma once

#include <cstdint>

namespace volka::dos {

struct JumpBuffer {
  std::uint32_t ebx, esi, edi, ebp, esp, eip;
};

extern "C" {
// 0 now, 1 when a jump to the buffer comes back here.
[[gnu::returns_twice]] int volka_set_jump(JumpBuffer* buffer);
[[noreturn]] void volka_long_jump(const JumpBuffer* buffer);
}

}  // namespace volka::dos
