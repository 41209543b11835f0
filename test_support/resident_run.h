// Test support (test_support/ holds what the unit tests share): a resident
// copy on the test double, run through the whole program until it ends or
// its scripted wakes run out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/double/test_double.h"
#include "shell/identity.h"
#include "test_support/program_run.h"

namespace volka {

// The exit code, or nullopt when the copy was still resident when the
// script ran out of wakes.
inline std::optional<int> RunResident(TestDouble& dos, const std::string& tail) {
  try {
    return RunWithTail(dos, tail);
  } catch (const TestDouble::NoMoreWakes&) {
    return std::nullopt;
  }
}

// A foreground copy's request for `command`; the registers that carry no
// meaning hold values a served request must hand back unchanged.
inline RegisterBlock RequestFor(std::uint16_t command) {
  RegisterBlock regs;
  regs.ax = SignatureAX;
  regs.dx = SignatureDX;
  regs.bx = command;
  regs.si = 0x5151;
  regs.di = 0xD1D1;
  regs.bp = 0xB0B0;
  regs.ds = 0x0D50;
  regs.es = 0x0E50;
  return regs;
}

// What a served request hands back.
inline RegisterBlock Served(RegisterBlock sent) {
  sent.ax = SignatureAX;
  sent.dx = SignatureDX;
  sent.bx = AnswerCode;
  return sent;
}

// The screen text after the settings that SAMPLE showed, which end with
// the sampling interval line.
inline std::string AfterSettings(const std::string& screen) {
  const std::string marker = "(one tick is 1/18.2s)\r\n";
  const std::size_t at = screen.find(marker);
  return at == std::string::npos ? screen : screen.substr(at + marker.size());
}

}  // namespace volka
