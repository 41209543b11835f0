// VMAP's input and output on DOS: a file or standard input read in
// pieces (INT 21h 3Dh, 3Fh, 3Eh), and the map's lines to standard output,
// with a pause at each screenful when that is the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace volka::vmap {

inline constexpr std::uint16_t StandardInputHandle = 0, StandardOutputHandle = 1;

// INT 21h 4400h: whether `handle` is the console's input (bit 0) or
// output (bit 1), a character device (bit 7).
bool IsConsoleInput(std::uint16_t handle);
bool IsConsoleOutput(std::uint16_t handle);

// Opens `name` to read; the handle, or the DOS error code in `error`.
bool OpenToRead(std::string_view name, std::uint16_t& handle, std::uint16_t& error);
// Up to `size` bytes; false with the DOS error code in `got`.
bool ReadPiece(std::uint16_t handle, char* buffer, std::uint16_t size, std::uint16_t& got);
void CloseInput(std::uint16_t handle);

// The rows of the text screen: the BIOS data area's count (0040:0084,
// rows - 1) where an EGA or VGA BIOS keeps it, else 25.
int ScreenRows();

// The lines of the map to standard output, each ended CR LF, gathered and
// written in few requests. With `pause`, after every screenful but the
// last the prompt "-- More --" goes to the screen (the BIOS, not standard
// output), a key is read from the keyboard through the BIOS (not from
// standard input, which may be the survey), and the prompt is erased.
class Output {
 public:
  Output(bool pause, int rows) : pause_(pause), pageLines_(rows - 1) {}
  // False when the user stopped the listing at a pause (Esc, Ctrl-C,
  // Ctrl-Break).
  bool Line(std::string_view line);
  void Flush();

 private:
  bool pause_;
  int pageLines_;
  int onPage_ = 0;
  std::string pending_;
};

}  // namespace volka::vmap
