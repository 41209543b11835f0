// DOS file handles: standard output (1) and the files the program created.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <string_view>

#include "platform/linux/system/descriptors.h"
#include "platform/platform.h"

namespace volka::gnulinux {

class HandleTable {
 public:
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;
  ~HandleTable();

  // Takes ownership of `fd`; returns its DOS handle (5 and up: the five
  // standard handles come first).
  std::uint16_t Add(int fd);

  // INT 21h 40h: the bytes in one write(2), completed when short. A closed
  // pipe on standard output is ignored (SIGPIPE is ignored for that); every
  // other failure is a fault at 40h: disk full 39, write protected 19,
  // access denied 5, else write fault 29; an unknown handle is 6.
  // Inline as far as the write: a survey writes once a port.
  void Write(std::uint16_t handle, std::string_view bytes) {
    const int fd = handle == StdOutHandle ? STDOUT_FILENO : FileDescriptor(handle);
    // DOS takes a write of no bytes as "truncate here"; nothing asks for that.
    const int error = WriteAll(fd, bytes);
    if (error != 0) WriteFailed(handle, error);
  }

  // INT 21h 3Eh: every byte reached the file at its write, so nothing can
  // be lost here and nothing is reported.
  void Close(std::uint16_t handle) noexcept;

 private:
  static constexpr std::uint16_t FirstFileHandle = 5;

  int FileDescriptor(std::uint16_t handle) const;  // fault 6 for an unknown handle
  // A closed pipe on standard output is no failure; anything else a fault.
  static void WriteFailed(std::uint16_t handle, int error);

  std::map<std::uint16_t, int> files_;
};

}  // namespace volka::gnulinux
