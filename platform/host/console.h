// The screen console: the controlling terminal, else standard error, with
// CP437 text rendered as UTF-8. A line ends with "\n", the Linux line end,
// whatever the program's own line ends are.
#pragma once

#include <string_view>

namespace volka::host {

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // Writes go to `fd` from now on (not owned), from column 0: a resident
  // copy writes on the console its requester passed along.
  void Retarget(int fd);
  // The descriptor written to. /dev/tty is opened at the first use, so a
  // run that shows nothing never touches the terminal.
  int Descriptor();

  // Every byte as its screen glyph, except the four a DOS console acts on:
  // 07h bell, 08h backspace, 0Ah line feed, 0Dh carriage return. 00h shows
  // as a blank. Failed writes go unnoticed, as on DOS. A console opened so
  // that it does not block and that takes no byte for a while (a pipe
  // nobody reads) gets nothing more until it is retargeted.
  void Write(std::string_view cp437);
  void EndLine();
  void Beep();
  // Ends the line when the cursor stands in mid-line, as a shell does
  // before its prompt.
  void FinishLine();

  int Column() const { return column_; }

 private:
  void Send(std::string_view utf8);

  int fd_ = -1;
  bool ownsFd_ = false;
  int column_ = 0;
  bool stalled_ = false;
};

}  // namespace volka::host
