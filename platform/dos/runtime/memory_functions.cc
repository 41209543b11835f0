// The C library's memory functions that the compiler calls by itself for
// copies and fills. Not the resident kernel's: it has its own string
// instructions, and nothing it keeps calls them.
// They use the string instructions (DF is always clear, and ES is always
// DS); written in assembly so that the compiler cannot turn them into
// calls of themselves.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t bytes) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(bytes) : : "memory");
  return to;
}

void* memset(void* to, int value, std::size_t bytes) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(value) : "memory");
  return to;
}

}  // extern "C"
