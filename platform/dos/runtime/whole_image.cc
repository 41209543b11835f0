// BringInRestOfImage for an executable that DOS loads whole (volka.ld's
// lists of everything): there is no rest to read, and no loader to carry.
#include "platform/dos/runtime/rest_of_image.h"

namespace volka::dos {

const void* BringInRestOfImage(const void* entries) { return entries; }

}  // namespace volka::dos
