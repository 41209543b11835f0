// pread(2) and write(2) as the one system call instruction each, for the
// two calls a survey makes once a port: its reads and its line. The C
// library's wrappers put a call, a return and a cancellation check around
// that same instruction, and in an emulated PC each call and each return
// costs about what the read's own work in the process does. The contract
// is the library's: the count, or -1 with errno set (and errno untouched
// on success). On other machines they are the library's own calls.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#if defined(__linux__) && defined(__x86_64__)
#include <sys/syscall.h>
#define VOLKA_DIRECT_SYSCALLS 1
#endif

namespace volka::gnulinux {

#ifdef VOLKA_DIRECT_SYSCALLS

namespace direct_detail {

// The kernel answers -errno for a failure, -4095..-1.
inline ssize_t LibraryResult(long answer) {
  if (static_cast<unsigned long>(answer) > static_cast<unsigned long>(-4096L)) {
    errno = static_cast<int>(-answer);
    return -1;
  }
  return answer;
}

// The x86-64 convention: number and result in rax, arguments in rdi, rsi,
// rdx, r10; the instruction itself overwrites rcx and r11.
inline long Syscall(long number, long a, long b, long c, long d = 0) {
  long answer;
  asm volatile("mov %5, %%r10\n\tsyscall"
               : "=a"(answer)
               : "0"(number), "D"(a), "S"(b), "d"(c), "r"(d)
               : "rcx", "r10", "r11", "memory");
  return answer;
}

}  // namespace direct_detail

inline ssize_t DirectPread(int fd, void* buffer, std::size_t size, off_t offset) {
  return direct_detail::LibraryResult(direct_detail::Syscall(
      SYS_pread64, fd, reinterpret_cast<long>(buffer), static_cast<long>(size), offset));
}

inline ssize_t DirectWrite(int fd, const void* buffer, std::size_t size) {
  return direct_detail::LibraryResult(direct_detail::Syscall(
      SYS_write, fd, reinterpret_cast<long>(buffer), static_cast<long>(size)));
}

#else

inline ssize_t DirectPread(int fd, void* buffer, std::size_t size, off_t offset) {
  return pread(fd, buffer, size, offset);
}

inline ssize_t DirectWrite(int fd, const void* buffer, std::size_t size) {
  return write(fd, buffer, size);
}

#endif

}  // namespace volka::gnulinux
