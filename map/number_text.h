// Numbers as the map writes them, without printf: the DOS edition has no
// <cstdio>, and these few forms need none.
#pragma once

#include <string>

namespace volka::map {

// `value` in upper-case hexadecimal, at least `digits` digits (zeros
// before it), as "%0*X" gives.
inline void AppendHex(std::string& text, unsigned value, int digits) {
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = "0123456789ABCDEF"[value % 16];
    value /= 16;
  } while (value != 0 || n < digits);
  while (n > 0) text += buffer[--n];
}

// `value` (not negative) in decimal, right-aligned in `width` columns, as
// "%*d" gives.
inline void AppendDecimal(std::string& text, unsigned value, int width = 0) {
  char buffer[12];
  int n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = n; pad < width; ++pad) text += ' ';
  while (n > 0) text += buffer[--n];
}

}  // namespace volka::map
