// STACKUSE: how deep the resident kernel's wakes have gone into its stack,
// on one line of standard output:
//   stack: 118 of 512
// The kernel fills its stack with KERNEL_STACK_FILL when it goes resident;
// a wake overwrites it from the top down, so the fill left at the stack's
// bottom tells the high-water mark. The kernel is found where INT 2Fh
// points, the stack as the first run of the fill in its memory block that
// is long enough not to be anything else; bytes of the fill just below the
// stack can only make the figure larger. "stack: none" when no run is
// found (the stack overflowed, or no copy is resident).
#include <cstdint>

#include "e2e/dos/tools/bios_dos.h"
#include "e2e/dos/tools/tool_text.h"
#include "platform/dos/kernel/kernel_layout.inc"

namespace {

constexpr std::uint16_t LongestElsewhere = 32;

using volka::dos_tools::FarByte;

}  // namespace

extern "C" int dos_main() {
  const auto kernel = std::uint16_t(volka::dos_tools::Vector(0x2F) >> 16);
  // The kernel's segment follows its PSP, whose MCB gives the block's size.
  const std::uint16_t mcb = kernel - 0x11;
  const std::uint32_t paragraphs = FarByte(mcb, 3) | std::uint32_t(FarByte(mcb, 4)) << 8;
  const std::uint32_t end = paragraphs * 16 > 0x100 ? paragraphs * 16 - 0x100 : 0;
  volka::dos_tools::Line line;
  line.Text("stack: ");
  std::uint32_t run = 0;
  for (std::uint32_t at = 0; at < end && at < 0x10000; ++at) {
    if (FarByte(kernel, std::uint16_t(at)) == KERNEL_STACK_FILL) {
      ++run;
      continue;
    }
    if (run > LongestElsewhere) {
      const std::uint32_t bottom = at - run;
      const std::uint32_t used = bottom + KERNEL_STACK_BYTES > at ? bottom + KERNEL_STACK_BYTES - at : 0;
      line.Decimal(used).Text(" of ").Decimal(KERNEL_STACK_BYTES).Write();
      return 0;
    }
    run = 0;
  }
  line.Text("none").Write();
  return 0;
}
