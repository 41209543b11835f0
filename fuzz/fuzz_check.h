// What a fuzz target does when an invariant breaks: say which one, show the
// input, and abort so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace volka::fuzz {

inline void Require(bool holds, const char* invariant, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  if (!detail.empty()) {
    std::fprintf(stderr, "--- detail ---\n%.*s\n--------------\n", static_cast<int>(detail.size()),
                 detail.data());
  }
  std::abort();
}

}  // namespace volka::fuzz
