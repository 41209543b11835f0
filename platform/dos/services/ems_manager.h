// Whether an expanded memory manager is installed: INT 67h leads nowhere
// without one, so its device name is looked for first.
#pragma once

namespace volka::dos {

// True when the segment of the INT 67h vector holds "EMMXXXX0" at 0Ah.
bool EmsManagerInstalled();

}  // namespace volka::dos
