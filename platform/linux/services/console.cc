/*
 * Shows CP437 output on a terminal as UTF-8. Write converts the bytes and keeps column_ in step,
 * and its text leaves through Send, which asks Descriptor for the target. FinishLine relies on
 * that column to decide whether a line end is due, and Note calls it first.
 */
#include "platform/linux/services/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/linux/services/cp437.h"
#include "platform/linux/system/descriptors.h"

namespace volka::gnulinux {

Console::~Console() {
  if (ownsFd_) close(fd_);
}

void Console::LetGoOfTerminal() {
  fd_ = STDERR_FILENO;
  ownsFd_ = false;
  stalled_ = false;
}

int Console::Descriptor() {
  if (fd_ < 0) {
    // Fails with ENXIO when the process has no controlling terminal.
    fd_ = AboveStandardStreams(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    // Settled before the fallback below, so the destructor does not close a standard error that
    // was merely borrowed.
    ownsFd_ = fd_ >= 0;
    if (fd_ < 0) fd_ = STDERR_FILENO;
  }
  return fd_;
}

void Console::Send(std::string_view utf8) {
  // After one EAGAIN each later Send is skipped until LetGoOfTerminal clears the flag; other
  // errors change nothing.
  if (!stalled_ && WriteAll(Descriptor(), utf8) == EAGAIN) stalled_ = true;
}

void Console::Write(std::string_view cp437) {
  std::string text;
  for (const char ch : cp437) {
    const auto byte = static_cast<std::uint8_t>(ch);
    switch (byte) {
      case 0x07:
        text += '\a';
        break;
      case 0x08:
        text += '\b';
        if (column_ > 0) --column_;
        break;
      case 0x0A:
        text += '\n';
        column_ = 0;
        break;
      case 0x0D:
        text += '\r';
        column_ = 0;
        break;
      default:
        // A glyph counts as one column however many UTF-8 bytes it takes.
        text += byte == 0 ? std::string(" ") : Cp437ToUtf8(std::string_view(&ch, 1));
        ++column_;
    }
  }
  if (!text.empty()) Send(text);
}

void Console::EndLine() {
  Send("\n");
  column_ = 0;
}

void Console::Beep() { Send("\a"); }

void Console::FinishLine() {
  if (column_ != 0) EndLine();
}

void Console::Note(std::string_view note) {
  FinishLine();
  Send("volka: " + std::string(note) + "\n");
}

}  // namespace volka::gnulinux
