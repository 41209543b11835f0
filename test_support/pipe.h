// Test support (test_support/ holds what the unit tests share): a pipe
// that does not block, both ends closed at the end of the test; a console
// or a requester writes into it, and the test reads back what came.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace volka {

struct TestPipe {
  TestPipe() { EXPECT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0); }
  ~TestPipe() {
    close(ends[0]);
    close(ends[1]);
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  // Everything written so far.
  std::string Drain() const {
    std::string bytes;
    char buffer[256];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int ends[2] = {-1, -1};
};

}  // namespace volka
