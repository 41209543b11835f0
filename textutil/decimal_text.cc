#include "textutil/decimal_text.h"

namespace volka {

std::string DecimalText(int number) {
  char digits[12];  // a sign and ten digits at most
  char* const end = digits + sizeof digits;
  char* at = end;
  // Unsigned, so that the most negative number has a magnitude too.
  unsigned rest = number < 0 ? 0U - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  do {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (number < 0) *--at = '-';
  return std::string(at, static_cast<std::size_t>(end - at));
}

}  // namespace volka
