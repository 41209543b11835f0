// The time of day from DOS as the resident copy shows it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace volka {

// "hh:mm:ss" (24-hour clock) from INT 21h 2Ch, rounded to the nearest
// second: 50 hundredths or more count as one more second, carried into the
// minutes and hours, and hour 24 becomes 00.
std::string CurrentTimeText(Platform& dos);

}  // namespace volka
