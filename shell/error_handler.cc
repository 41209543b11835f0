/*
 * Turns an error or fault number into what the user sees and the code the program exits with.
 * HandleError takes one of two paths: the help screen for Error::Help, reached through the table
 * BringInRest returns, or else the single line ErrorLine builds. The help text is written once, as
 * a template over a small screen type, so the console and the in-memory string get the same pieces
 * in the same order. Both paths end in EndProgram, even when the output itself fails.
 */
#include "shell/error_handler.h"

#include <string_view>

#include "probe/probe_methods.h"
#include "shell/console_output.h"
#include "shell/identity.h"
#include "shell/raise_error.h"
#include "shell/rest_of_program.h"
#include "textutil/decimal_text.h"

namespace volka {

namespace {

// An empty result means the number has no text of its own, which ErrorLine takes as the sign to
// print it as a fault. A new error number without a case here would therefore show as "Error
// #...".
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
    // Both numbers share one text but stay apart in the exit code: 116 gives 16 and 117 gives 17.
    case Error::NotInMemoryUnload:
    case Error::NotInMemory: return "Nonsense, for program is not in memory";
    case Error::TicksOutOfRange: return "Ticks should be in the [1..1820] range";
    default: return {};
  }
}

std::string FaultText(int number, std::uint32_t location) {
  static constexpr char digits[] = "0123456789ABCDEF";
  char hex[8];
  // Fills from the right, lowest four bits first, so leading zeros come out by themselves: 3Dh
  // gives "0000003D".
  for (int i = 7; i >= 0; --i, location >>= 4) hex[i] = digits[location & 0xF];
  std::string text = "Error #";
  // The length is passed because hex has no terminating zero.
  text.append(DecimalText(number)).append(" at address $").append(hex, sizeof hex);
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

namespace {

template <typename Screen>
void Line(Screen& screen, std::string_view text) {
  screen.Write(text);
  screen.EndLine();
}

// The help screen, piece by piece, to `screen`: Write(text) and EndLine().
template <typename Screen>
void WriteHelp(Screen& screen) {
  // Pieces of lines 3, 13 and 14 are written one by one, in order.
  Line(screen, Banner);
  screen.EndLine();
  screen.Write("Syntax: '");
  screen.Write(ProgramName);
  Line(screen, " <options>', where options (without / or -) are:");
  screen.EndLine();
  Line(screen, "- <port> [count] checks 'count' I/O ports starting from 'port'");
  Line(screen, "  'port' belongs to the [$0000..$03FF] range, 'count' default value is 16");
  Line(screen, "  Values are given in decimal, unless they begin with a '$' for hexadecimal");
  Line(screen, "- FREE shows the most probably unused I/O ports in the [$0200..$03FF] range");
  Line(screen, "- USED shows the most probably used I/O ports in the [$0200..$03FF] range");
  Line(screen, "- SAMPLE <ticks> <port> [count] install program as a TSR");
  Line(screen, "  'ticks' is the sampling frequency (one tick is 1/18.2s)");
  Line(screen, "- RESET reinitializes results got from TSR");
  screen.Write("- REPORT dumps current results to ");
  screen.Write(ReportFileName);
  Line(screen, " file");
  screen.Write("  Previous file of same name is kept as ");
  screen.Write(ProgramName);
  screen.Write(".");
  Line(screen, BackupExtension);
  Line(screen, "- STATUS shows current TSR status");
  Line(screen, "- UNLOAD tries and unloads program from memory");
  screen.EndLine();
  for (const std::string_view line : ProbeMethodHelp) Line(screen, line);
  screen.EndLine();
  Line(screen, "It only reads ports, never writes them; a free verdict is a good guess,");
  // Write, not Line: the screen must end without a line end.
  screen.Write("not a promise: check it against the manuals of the cards you have.");
}

struct ConsoleScreen {
  Platform& dos;
  void Write(std::string_view text) { ScreenWrite(dos, text); }
  void EndLine() { ScreenEndLine(dos); }
};

struct TextScreen {
  std::string text;
  void Write(std::string_view piece) { text.append(piece); }
  void EndLine() { text.push_back('\n'); }
};

}  // namespace

void ShowHelp(Platform& dos) {
  ConsoleScreen screen{dos};
  WriteHelp(screen);
}

std::string HelpScreenAsText() {
  TextScreen screen;
  WriteHelp(screen);
  // The move is spelled out because a member of a local, unlike the local itself, is not moved
  // implicitly on return.
  return std::move(screen.text);
}

void HandleError(Platform& dos, int number, std::uint32_t location) {
  // The help screen is in the part of the program a survey never runs: when
  // the machine cannot bring it in, the run shows that fault instead.
  const RestOfProgram* rest = nullptr;
  if (number == Error::Help) {
    // rest is assigned only once BringInRest has returned, so after a fault it is still null and
    // the error line below is chosen, with the fault's number in place of 101.
    if (const std::optional<Failure> failure = CatchFailure([&] { rest = &BringInRest(dos); })) {
      number = failure->number;
      location = failure->location;
    }
  }
  const std::optional<Failure> failure = CatchFailure([&] {
    if (rest != nullptr) {
      // Called through the table, not as ShowHelp directly, since the DOS edition's link refuses
      // other references into that part.
      rest->showHelp(dos);
    } else {
      ScreenWrite(dos, ErrorLine(number, location));
    }
  });
  // A fault during output gets no second message, only its exit code: fault 8 gives (8 - 100) &
  // FFh = 164.
  if (failure) EndProgram(dos, ExitCodeFor(failure->number));
  EndProgram(dos, ExitCodeFor(number));
}

}  // namespace volka
