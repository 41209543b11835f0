// The local time zone, read once and ahead of need. The C library reads
// the zone file TZ names (or /etc/localtime) at the first local time asked
// of it and keeps what it read; in a resident copy that first call would
// come while it serves, when it opens no path, and a TZ naming a FIFO
// would hold it for good.
#pragma once

namespace volka::gnulinux {

// Has the C library read the local time zone now, without waiting: the
// file TZ leads to is used only when it is a regular file of a zone file's
// size, read through a descriptor of it so that nobody can swap it in
// between; else the zone is what TZ's text alone says (UTC when it says
// nothing), as the C library makes of a zone file it cannot read. Local
// times asked later open nothing.
void SettleLocalTimeZone();

}  // namespace volka::gnulinux
