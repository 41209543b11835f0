/*
 * Reads the DOS clock once through Platform, rounds the hundredths into whole seconds and formats
 * the result as fixed-width text.
 */
#include "resident/current_time_text.h"

namespace volka {

namespace {

// Holds for 0 to 99 only: 7 gives "07", while 100 would yield a character that is not a digit.
void AppendTwoDigits(std::string& text, int value) {
  text += static_cast<char>('0' + value / 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string CurrentTimeText(Platform& dos) {
  RegisterBlock regs;
  regs.ax = 0x2C00;
  dos.Interrupt(InterruptVector::Dos, regs);
  int hour = HighByte(regs.cx);
  int minute = LowByte(regs.cx);
  int second = HighByte(regs.dx);
  const int hundredths = LowByte(regs.dx);

  // The carries must run from seconds up to hours, as each can trigger the next: 23:59:59.50
  // becomes second 60, then minute 60, then hour 24, and ends as 00:00:00.
  if (hundredths >= 50) ++second;
  if (second >= 60) {
    second -= 60;
    ++minute;
  }
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  if (hour >= 24) hour -= 24;

  std::string text;
  text.reserve(8);
  AppendTwoDigits(text, hour);
  text += ':';
  AppendTwoDigits(text, minute);
  text += ':';
  AppendTwoDigits(text, second);
  return text;
}

}  // namespace volka
