// The C library's other memory and string functions that the compiler and
// the C++ library call (memcpy and memset: memory_functions.cc). The
// backward copy and the search use the string instructions (DF is clear
// again after the copy, and ES is always DS), in assembly so that the
// compiler cannot turn them into a call of themselves.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t bytes);

void* memmove(void* to, const void* from, std::size_t bytes) {
  auto* d = static_cast<unsigned char*>(to);
  auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + bytes) return memcpy(to, from, bytes);
  // Overlapping, the target above: copy from the end down.
  d += bytes - 1;
  s += bytes - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
  return to;
}

int memcmp(const void* a, const void* b, std::size_t bytes) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (; bytes != 0; --bytes, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* memory, int value, std::size_t bytes) {
  auto* p = static_cast<const unsigned char*>(memory);
  // One string instruction where CX can count the bytes: it stops just
  // after the byte it finds, with ZF set (the environment block is
  // searched this way at every start).
  if (bytes != 0 && bytes <= 0xFFFF) {
    std::size_t count = bytes;
    bool found;
    asm("repne scasb" : "+D"(p), "+c"(count), "=@ccz"(found) : "a"(value) : "memory", "cc");
    return found ? const_cast<unsigned char*>(p - 1) : nullptr;
  }
  for (; bytes != 0; --bytes, ++p) {
    if (*p == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"
