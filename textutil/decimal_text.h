// Whole numbers as decimal text, for the few the program shows.
#pragma once

#include <string>

namespace volka {

// `number` in decimal digits, with a "-" before a negative one: what
// std::to_string gives, without the library's conversion and its table,
// which the DOS edition would carry for two short lines.
std::string DecimalText(int number);

}  // namespace volka
