// The screen console: the controlling terminal, else standard error, with
// CP437 text rendered as UTF-8. A line ends with "\n", the Linux line end,
// whatever the program's own line ends are.
#pragma once

#include <string_view>

namespace volka::gnulinux {

class Console {
 public:
  Console() = default;
  // Writes go to `fd` (not owned): a test's pipe.
  explicit Console(int fd) : fd_(fd) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // In a forked child about to detach, which closes the descriptors it
  // does not keep: writes go to standard error from now on, and the
  // terminal's descriptor is left alone.
  void LetGoOfTerminal();
  // The descriptor written to. /dev/tty is opened at the first use, so a
  // run that shows nothing never touches the terminal.
  int Descriptor();

  // Every byte as its screen glyph, except the four a DOS console acts on:
  // 07h bell, 08h backspace, 0Ah line feed, 0Dh carriage return. 00h shows
  // as a blank. Failed writes go unnoticed, as on DOS. A console that does
  // not block and takes no byte for a while gets nothing more.
  void Write(std::string_view cp437);
  void EndLine();
  void Beep();
  // Ends the line when the cursor stands in mid-line, as a shell does
  // before its prompt.
  void FinishLine();
  // A line of the host's own, in UTF-8 and Linux words: "volka: " and
  // `note`, on a line of its own.
  void Note(std::string_view note);

  int Column() const { return column_; }
  // Text was lost on a console that took nothing for a while.
  bool Stalled() const { return stalled_; }

 private:
  void Send(std::string_view utf8);

  int fd_ = -1;
  bool ownsFd_ = false;
  int column_ = 0;
  bool stalled_ = false;
};

}  // namespace volka::gnulinux
