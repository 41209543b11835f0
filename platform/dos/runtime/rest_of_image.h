// The part of the image a survey never runs (volka.ld: the rest) is not
// loaded by DOS: the header's page count ends before it. It is read from
// the program's own file to its linked addresses when a command first
// needs it, and stays: the resident copy's image holds it from then on.
#pragma once

namespace volka::dos {

// Reads the rest in unless it is there, then returns `entries`, a table of
// entries into the rest: the gate. The loader (rest_of_image.cc) is kept
// from the optimiser's view, so that what comes back is a pointer it knows
// nothing of and no call into the rest can be made before it has run.
// Faults with DOS's error at the function that failed (3Dh open, 42h
// seek, 3Fh read: a short read is 30), the file closed again and nothing
// else done. An executable DOS loads whole has nothing to read
// (whole_image.cc).
const void* BringInRestOfImage(const void* entries);

}  // namespace volka::dos
