// Any command tail, run through the whole program on the test double. Every
// input must end in a job or a numbered error: never a crash, never a read
// or write past the port table, and the screen and standard output must
// look like what that ending shows.
//
// Each input runs twice: as DOS hands it over (a blank in front, at most
// 127 bytes), and raw (no blank, any length, so the length byte may lie),
// with a resident copy answering, an old report file on the disk and, by
// the input's length, an old backup, a read-only one, or a disk that fills
// up under standard output.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/double/test_double.h"
#include "probe/probe_methods.h"
#include "resident/send_command.h"
#include "shell/error_handler.h"
#include "shell/identity.h"
#include "shell/raise_error.h"
#include "shell/run_program.h"

namespace volka::fuzz {
namespace {

// DOS keeps a blank in front of the typed tail, 127 bytes in all.
constexpr std::size_t LongestTypedTail = 126;
constexpr int LastSurveyedPort = 1023 + 1023 - 1;

constexpr std::int16_t ProgramErrors[] = {
    Error::Help,          Error::OldDos,           Error::NameChanged,
    Error::RepeatedOption, Error::TooManyParameters, Error::BackupFailed,
    Error::IllegalNumber, Error::PortOutOfRange,   Error::MissingParameters,
    Error::BadInterval,   Error::AlreadyInstalled, Error::NoSwapSpace,
    Error::NotInMemoryUnload, Error::NotInMemory,  Error::UnloadFailed,
    Error::TicksOutOfRange};

constexpr std::uint8_t PlatformFaults[] = {
    FaultNumber::NotOffered,     FaultNumber::FileNotFound,   FaultNumber::PathNotFound,
    FaultNumber::TooManyOpenFiles, FaultNumber::AccessDenied, FaultNumber::InvalidHandle,
    FaultNumber::OutOfMemory,    FaultNumber::BadEnvironment, FaultNumber::InvalidData,
    FaultNumber::InvalidDrive,   FaultNumber::WriteProtected, FaultNumber::WriteFault,
    FaultNumber::GeneralFailure, FaultNumber::DiskFull,       FaultNumber::InvalidParameter};

struct Ending {
  bool terminated = false;  // false: the resident copy ran out of scripted wakes
  std::uint8_t exitCode = 0;
};

Ending Run(TestDouble& dos) {
  try {
    RunProgram(dos);
  } catch (const TestDouble::Ended& end) {
    return {true, end.exitCode};
  } catch (const TestDouble::NoMoreWakes&) {
    return {};
  }
}

const std::string& HelpScreen() {
  static const std::string screen = [] {
    TestDouble dos;
    ShowHelp(dos);
    return dos.Screen();
  }();
  return screen;
}

// A few ports that answer, a counter among them, and the neighbour that
// 03FFh reads with methods 0 and 1.
void SetUpPorts(TestDouble& dos) {
  dos.SetPortSequence(0x300, {0x01, 0x02, 0x03});
  dos.SetPort(0x301, 0xFF);
  dos.SetPort(0x3F8, 0x00);
  dos.SetPortSequence(0x3FF, {0xFF, 0x00});
  dos.SetPort(0x400, 0xFF);
  dos.SetPort(0x7FD, 0x12);
}

RegisterBlock Request(std::uint16_t command) {
  RegisterBlock registers;
  registers.ax = SignatureAX;
  registers.dx = SignatureDX;
  registers.bx = command;
  return registers;
}

// A whole resident life: samples, every request, and an unload that a
// program loaded later stops once before the next one removes the copy.
void ScriptResidentLife(TestDouble& dos) {
  dos.ScriptWake(WakeKind::Timer);
  dos.ScriptWake(WakeKind::Request, Request(Command::Status));
  dos.ScriptWake(WakeKind::Timer);
  dos.ScriptWake(WakeKind::Request, Request(Command::Report));
  dos.ScriptWake(WakeKind::Request, Request(Command::Reset));
  dos.ScriptWake(WakeKind::Request, Request(Command::PresenceCheck));
  dos.ScriptWake(WakeKind::Request, Request(Command::Unload), 0x08);
  dos.ScriptWake(WakeKind::Timer);
  dos.ScriptWake(WakeKind::Request, Request(Command::Unload));
}
constexpr std::size_t ScriptedRequests = 6;

// Takes `digits` capital hex digits from the front of `text`.
bool TakeHex(std::string_view& text, std::size_t digits, int& value) {
  if (text.size() < digits) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  text.remove_prefix(digits);
  return true;
}

bool Take(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

// Lines ended by CR LF, the text ending with the last of them.
template <typename Visit>
void ForEachLine(std::string_view text, const char* what, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    Require(end != std::string_view::npos, what, text);
    visit(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
}

// Survey output is verdict lines and nothing else, in rising port order, and
// every verdict follows the free test of one row of the method table.
void CheckSurveyOutput(std::string_view output) {
  int previousPort = -1;
  std::array<bool, std::size(ProbeMethods)> followsMethod;
  followsMethod.fill(true);
  ForEachLine(output, "survey output ends in CR LF", [&](std::string_view line) {
    std::string_view rest = line;
    int port = 0, bytes = 0;
    Require(Take(rest, "I/O port $") && TakeHex(rest, 4, port), "verdict line names a port", line);
    const bool free = Take(rest, " is probably free ($");
    Require(free || Take(rest, " is probably NOT free ($"), "verdict line has a verdict", line);
    Require(TakeHex(rest, 4, bytes) && rest == ")", "verdict line shows two bytes", line);
    Require(port > previousPort && port <= LastSurveyedPort, "ports rise within 0..7FDh", line);
    previousPort = port;
    const auto second = static_cast<std::int16_t>(bytes >> 8);
    const auto first = static_cast<std::int16_t>(bytes & 0xFF);
    for (std::size_t method = 0; method < followsMethod.size(); ++method) {
      followsMethod[method] = followsMethod[method] &&
                              free == BytesLookFree(ProbeMethods[method].freeWhen, first, second);
    }
  });
  Require(std::find(followsMethod.begin(), followsMethod.end(), true) != followsMethod.end(),
          "verdicts follow one method's rule", output);
}

// What the screen and standard output show for the ending `exitCode`: a
// job's survey lines and a blank screen; the help screen; exactly one error
// line, the one of the exit code's error; or one fault line, after the
// survey lines written before the fault.
void CheckEnding(const TestDouble& dos, std::uint8_t exitCode) {
  const std::string& screen = dos.Screen();
  if (exitCode == 0) {
    Require(screen.empty(), "a job ending with 0 writes nothing on the screen", screen);
    CheckSurveyOutput(dos.StdOut());
    return;
  }
  const auto fault = std::find_if(std::begin(PlatformFaults), std::end(PlatformFaults),
                                  [&](std::uint8_t n) { return ExitCodeFor(n) == exitCode; });
  if (fault != std::end(PlatformFaults)) {
    std::string_view rest = screen;
    int location = 0;
    const std::string prefix =
        std::string(Title) + ": Error #" + std::to_string(*fault) + " at address $";
    Require(Take(rest, prefix) && TakeHex(rest, 4, location) && TakeHex(rest, 4, location) &&
                rest == "!",
            "fault ending shows its one fault line", screen);
    CheckSurveyOutput(dos.StdOut());
    return;
  }
  Require(dos.StdOut().empty(), "an error ending writes no survey line", dos.StdOut());
  if (exitCode == ExitCodeFor(Error::Help)) {
    Require(screen == HelpScreen(), "help ending shows the help screen", screen);
    return;
  }
  const auto error = std::find_if(std::begin(ProgramErrors), std::end(ProgramErrors),
                                  [&](std::int16_t n) { return ExitCodeFor(n) == exitCode; });
  Require(error != std::end(ProgramErrors), "exit code is one the program gives", screen);
  Require(screen == ErrorLine(*error, 0), "error ending shows its one error line", screen);
}

// The resident copy's report: one line per sampled port, 0000h..03FFh only.
void CheckReport(const TestDouble& dos) {
  const auto report = dos.FileNamed("VOLKA.RPT");
  Require(report.has_value(), "the resident copy wrote its report");
  int previousPort = -1;
  ForEachLine(report->content, "report lines end in CR LF", [&](std::string_view line) {
    std::string_view rest = line;
    int port = 0;
    Require(Take(rest, "I/O port $") && TakeHex(rest, 4, port), "report line names a port", line);
    Require(port > previousPort && port <= 0x3FF, "report ports rise within 0..3FFh", line);
    Require(rest == " is probably free" || rest == " is probably NOT free",
            "every reported port was sampled", line);
    previousPort = port;
  });
}

void CheckResidentLife(const TestDouble& dos, const Ending& ending) {
  Require(ending.terminated && ending.exitCode == 0 && dos.EndedResidentCompletely(),
          "the resident copy unloads once nothing holds it", dos.Screen());
  Require(dos.OpenFiles() == 0, "no file stays open");
  CheckReport(dos);
  const std::vector<RegisterBlock>& answers = dos.Answers();
  Require(answers.size() == ScriptedRequests, "every request is answered", dos.Screen());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The held UNLOAD, the one before the last, tells its requester 18.
    const std::uint16_t cx = i + 2 == answers.size() ? 18 : 0;
    Require(answers[i].bx == AnswerCode && answers[i].cx == cx,
            "requests are served without failure", dos.Screen());
  }
}

// The run as DOS starts it, with no resident copy in memory.
struct TypedRun {
  TestDouble dos;
  Ending ending;
};

void RunTyped(std::string_view input, TypedRun& run) {
  TestDouble& dos = run.dos;
  dos.SetCommandTail(" " + std::string(input.substr(0, LongestTypedTail)));
  SetUpPorts(dos);
  dos.SetEmsPages(std::nullopt);  // the image goes to a swap file
  dos.SetDiskFree(3, 0xFFFF, 64, 512);
  ScriptResidentLife(dos);
  run.ending = Run(dos);
  if (dos.WentResident()) {
    CheckResidentLife(dos, run.ending);
    return;
  }
  Require(run.ending.terminated, "a foreground run ends through Terminate");
  Require(dos.OpenFiles() == 0, "no file stays open");
  CheckEnding(dos, run.ending.exitCode);
}

// What else the raw run's disk holds.
enum class Disk { ReportOnly, OldBackup, ReadOnlyBackup, FillsUp };

// The raw bytes as the tail, a resident copy that answers every request,
// and a report file that REPORT must move to its backup.
void RunRaw(std::string_view input, const TypedRun& typed) {
  const auto disk = static_cast<Disk>(input.size() % 4);
  TestDouble dos;
  dos.SetCommandTail(std::string(input));
  SetUpPorts(dos);
  dos.AddFile("VOLKA.RPT", "old report\r\n");
  if (disk == Disk::OldBackup) dos.AddFile("VOLKA.BAK", "older report\r\n");
  if (disk == Disk::ReadOnlyBackup) dos.AddFile("VOLKA.BAK", "", FileAttribute::ReadOnly);
  if (disk == Disk::FillsUp) {
    dos.FailOperation(TestDouble::Operation::Write, Fault{FaultNumber::DiskFull, 0x40}, 3);
  }
  dos.SetMultiplexHandler([](RegisterBlock& registers) {
    if (registers.ax != SignatureAX || registers.dx != SignatureDX) return;
    registers.bx = AnswerCode;
  });
  const Ending ending = Run(dos);
  Require(ending.terminated && !dos.WentResident(), "with a copy resident, nothing goes resident");
  Require(dos.OpenFiles() == 0, "no file stays open");
  CheckEnding(dos, ending.exitCode);
  const auto report = dos.FileNamed("VOLKA.RPT");
  const auto backup = dos.FileNamed("VOLKA.BAK");
  Require(report || (backup && backup->content == "old report\r\n"),
          "the old report is kept, as itself or as the backup");
  if (disk == Disk::ReadOnlyBackup) {
    Require(report && backup && backup->content.empty(), "a read-only backup stays as it is");
  }
  if (disk == Disk::FillsUp) return;

  // The same tail in both runs: where the resident copy makes no
  // difference, neither may anything else.
  const bool sameTail = input.size() <= LongestTypedTail;
  const std::uint8_t typedCode = typed.ending.exitCode;
  const bool typedNeededCopy = typed.dos.WentResident() ||
                               typedCode == ExitCodeFor(Error::NotInMemory) ||
                               typedCode == ExitCodeFor(Error::NotInMemoryUnload);
  if (sameTail && !typedNeededCopy) {
    Require(ending.exitCode == typedCode, "both forms of the tail end alike", dos.Screen());
    Require(dos.StdOut() == typed.dos.StdOut(), "both forms of the tail survey alike");
    Require(dos.Screen() == typed.dos.Screen(), "both forms of the tail show the same screen");
  }
}

}  // namespace
}  // namespace volka::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  volka::fuzz::TypedRun typed;
  volka::fuzz::RunTyped(input, typed);
  volka::fuzz::RunRaw(input, typed);
  return 0;
}
