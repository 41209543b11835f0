// A line of a rig tool's output, built in place and written to standard
// output (handle 1) in one DOS write, so that `> FILE` catches it.
#pragma once

#include <cstdint>

namespace volka::dos_tools {

// `value` in decimal at `at`; the end of the digits.
inline char* PutDecimal(char* at, std::uint32_t value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

class Line {
 public:
  Line& Text(const char* text) {
    while (*text != 0 && size_ < sizeof bytes_) bytes_[size_++] = *text++;
    return *this;
  }
  Line& Decimal(std::uint32_t value) {
    char digits[12];
    const unsigned n = static_cast<unsigned>(PutDecimal(digits, value) - digits);
    for (unsigned i = 0; i < n && size_ < sizeof bytes_; ++i) bytes_[size_++] = digits[i];
    return *this;
  }
  Line& Hex(std::uint32_t value, int digits) {
    static const char Digits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0 && size_ < sizeof bytes_; --i) {
      bytes_[size_++] = Digits[(value >> (4 * i)) & 0xF];
    }
    return *this;
  }
  // Ends the line with CR LF and writes it.
  void Write() {
    Text("\r\n");
    std::uint16_t ax;
    asm volatile("int $0x21"
                 : "=a"(ax)
                 : "a"(std::uint16_t(0x4000)), "b"(std::uint16_t(1)), "c"(std::uint16_t(size_)),
                   "d"(bytes_)
                 : "memory", "cc");
    size_ = 0;
  }

 private:
  char bytes_[160];
  unsigned size_ = 0;
};

// The decimal number at `at`, after blanks; `at` moves past it.
inline std::uint32_t DecimalWord(const char*& at, const char* end) {
  while (at < end && *at == ' ') ++at;
  std::uint32_t value = 0;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + std::uint32_t(*at - '0');
  return value;
}

}  // namespace volka::dos_tools
