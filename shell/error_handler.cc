#include "shell/error_handler.h"

#include <string_view>

#include "probe/probe_methods.h"
#include "shell/console_output.h"
#include "shell/identity.h"
#include "shell/raise_error.h"

namespace volka {

namespace {

std::string_view MessageOf(int number) {
  switch (number) {
    case Error::OldDos: return "DOS version should be 3.1 or later";
    case Error::NameChanged: return "Executable name was changed";
    case Error::RepeatedOption: return "At least one option repeated needlessly";
    case Error::TooManyParameters: return "Too many parameters in command line";
    case Error::BackupFailed: return "Problem while trying to create backup copy of report";
    case Error::IllegalNumber: return "Illegal number or command";
    case Error::PortOutOfRange: return "I/O port address should be in the [$0000..$03FF] range";
    case Error::MissingParameters: return "Missing parameter(s)";
    case Error::BadInterval: return "Bad I/O port interval";
    case Error::AlreadyInstalled: return "Program already installed";
    case Error::NoSwapSpace: return "Not enough space for swap area (EMS or disk)";
    case Error::NotInMemoryUnload:
    case Error::NotInMemory: return "Nonsense, for program is not in memory";
    case Error::TicksOutOfRange: return "Ticks should be in the [1..1820] range";
    default: return {};
  }
}

std::string FaultText(int number, std::uint32_t location) {
  static constexpr char digits[] = "0123456789ABCDEF";
  char hex[8];
  for (int i = 7; i >= 0; --i, location >>= 4) hex[i] = digits[location & 0xF];
  std::string text = "Error #";
  text.append(std::to_string(number)).append(" at address $").append(hex, sizeof hex);
  return text;
}

}  // namespace

std::string ErrorLine(int number, std::uint32_t location) {
  std::string_view message = MessageOf(number);
  std::string line(Title);
  line.append(": ");
  if (message.empty()) {
    line.append(FaultText(number, location));
  } else {
    line.append(message);
  }
  line.append("!");
  return line;
}

void ShowHelp(Platform& dos) {
  // Pieces of lines 3, 13 and 14 are written one by one, in order.
  ScreenLine(dos, Banner);
  ScreenEndLine(dos);
  ScreenWrite(dos, "Syntax: '");
  ScreenWrite(dos, ProgramName);
  ScreenLine(dos, " <options>', where options (without / or -) are:");
  ScreenEndLine(dos);
  ScreenLine(dos, "- <port> [count] checks 'count' I/O ports starting from 'port'");
  ScreenLine(dos, "  'port' belongs to the [$0000..$03FF] range, 'count' default value is 16");
  ScreenLine(dos, "  Values are given in decimal, unless they begin with a '$' for hexadecimal");
  ScreenLine(dos, "- FREE shows the most probably unused I/O ports in the [$0200..$03FF] range");
  ScreenLine(dos, "- USED shows the most probably used I/O ports in the [$0200..$03FF] range");
  ScreenLine(dos, "- SAMPLE <ticks> <port> [count] install program as a TSR");
  ScreenLine(dos, "  'ticks' is the sampling frequency (one tick is 1/18.2s)");
  ScreenLine(dos, "- RESET reinitializes results got from TSR");
  ScreenWrite(dos, "- REPORT dumps current results to ");
  ScreenWrite(dos, ReportFileName);
  ScreenLine(dos, " file");
  ScreenWrite(dos, "  Previous file of same name is kept as ");
  ScreenWrite(dos, ProgramName);
  ScreenWrite(dos, ".");
  ScreenLine(dos, BackupExtension);
  ScreenLine(dos, "- STATUS shows current TSR status");
  ScreenLine(dos, "- UNLOAD tries and unloads program from memory");
  ScreenEndLine(dos);
  for (const std::string_view line : ProbeMethodHelp) ScreenLine(dos, line);
  ScreenEndLine(dos);
  ScreenLine(dos, "It only reads ports, never writes them; a free verdict is a good guess,");
  ScreenWrite(dos, "not a promise: check it against the manuals of the cards you have.");
}

void HandleError(Platform& dos, int number, std::uint32_t location) {
  const std::optional<Failure> failure = CatchFailure([&] {
    if (number == Error::Help) {
      ShowHelp(dos);
    } else {
      ScreenWrite(dos, ErrorLine(number, location));
    }
  });
  if (failure) EndProgram(dos, ExitCodeFor(failure->number));
  EndProgram(dos, ExitCodeFor(number));
}

}  // namespace volka
