/*
 * Covers the error handler directly first and then through whole program runs. The double reports
 * the end of the program by throwing Ended, so the tests catch that to read the exit code and the
 * screen. CatchFailure is tested on its own, both for what it converts and for what it must let
 * through. The later tests run command tails to check the help screen and the order of the checks
 * made at the start.
 */
#include "shell/error_handler.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/double/test_double.h"
#include "shell/raise_error.h"
#include "test_support/help_screen.h"
#include "test_support/program_run.h"

namespace volka {
namespace {

// What the handler shows and the exit code it ends with.
struct Ending {
  std::string screen;
  int exitCode;
};

// Needs no return after the try block, as HandleError is declared noreturn and leaves here through
// an exception.
Ending Handle(int number, std::uint32_t location) {
  TestDouble dos;
  try {
    HandleError(dos, number, location);
  } catch (const TestDouble::Ended& end) {
    return {dos.Screen(), end.exitCode};
  }
}

TEST(ErrorHandlerTest, EveryErrorLineAndExitCode) {
  struct Case {
    int number;
    const char* line;
    int exitCode;
  };
  const Case cases[] = {
      {102, "Z&O Volkaport: DOS version should be 3.1 or later!", 2},
      {103, "Z&O Volkaport: Executable name was changed!", 3},
      {104, "Z&O Volkaport: At least one option repeated needlessly!", 4},
      {105, "Z&O Volkaport: Too many parameters in command line!", 5},
      {108, "Z&O Volkaport: Problem while trying to create backup copy of report!", 8},
      {109, "Z&O Volkaport: Illegal number or command!", 9},
      {110, "Z&O Volkaport: I/O port address should be in the [$0000..$03FF] range!", 10},
      {111, "Z&O Volkaport: Missing parameter(s)!", 11},
      {112, "Z&O Volkaport: Bad I/O port interval!", 12},
      {114, "Z&O Volkaport: Program already installed!", 14},
      {115, "Z&O Volkaport: Not enough space for swap area (EMS or disk)!", 15},
      {116, "Z&O Volkaport: Nonsense, for program is not in memory!", 16},
      {117, "Z&O Volkaport: Nonsense, for program is not in memory!", 17},
      {119, "Z&O Volkaport: Ticks should be in the [1..1820] range!", 19},
  };
  for (const Case& c : cases) {
    // The location 1234h is there to be ignored: it must not turn up in a line that has its own
    // message.
    Ending ending = Handle(c.number, 0x1234);
    EXPECT_EQ(ending.screen, c.line) << c.number;  // no line end, no banner
    EXPECT_EQ(ending.exitCode, c.exitCode) << c.number;
  }
}

TEST(ErrorHandlerTest, FaultsShowTheGenericLineWithEightHexDigits) {
  struct Case {
    int number;
    std::uint32_t location;
    const char* line;
    int exitCode;
  };
  // Codes wrap to 8 bits when the number is below 100: 5 - 100 = -95, which is 161, and 99 gives
  // 255. From 100 up the difference is used as it is, so 106 gives 6.
  const Case cases[] = {
      {5, 0x200, "Z&O Volkaport: Error #5 at address $00000200!", 161},
      {39, 0x1C2C, "Z&O Volkaport: Error #39 at address $00001C2C!", 195},
      {1, 0, "Z&O Volkaport: Error #1 at address $00000000!", 157},
      {99, 0xFFFFFFFF, "Z&O Volkaport: Error #99 at address $FFFFFFFF!", 255},
      // Unused program numbers fall back to the generic line too.
      {106, 0xABCDEF, "Z&O Volkaport: Error #106 at address $00ABCDEF!", 6},
      {200, 7, "Z&O Volkaport: Error #200 at address $00000007!", 100},
  };
  for (const Case& c : cases) {
    Ending ending = Handle(c.number, c.location);
    EXPECT_EQ(ending.screen, c.line);
    EXPECT_EQ(ending.exitCode, c.exitCode);
  }
}

TEST(ErrorHandlerTest, FaultWhileShowingTheLineEndsWithItsOwnCode) {
  // Fails on any text written, so the line for 109 cannot appear and fault 29 takes over.
  class BrokenScreen : public TestDouble {
   public:
    void ScreenWrite(std::string_view) override { throw Fault{29, 0}; }
  } dos;
  try {
    HandleError(dos, 109, 0);
  } catch (const TestDouble::Ended& end) {
    EXPECT_EQ(end.exitCode, ExitCodeFor(29));
    return;
  }
}

TEST(CatchFailureTest, ErrorsFaultsAndExhaustedMemoryBecomeNumberAndLocation) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because none of the lambdas in the table captures
    // anything.
    void (*work)();
    std::optional<std::pair<int, std::uint32_t>> failure;
  };
  // Only a platform fault brings a location. A raised error and exhausted memory both report 0,
  // the latter under number 8.
  const Case cases[] = {
      {"nothing", [] {}, std::nullopt},
      {"raised error", [] { RaiseError(Error::IllegalNumber); }, std::pair{109, 0u}},
      {"fault", [] { throw Fault{5, 0x200}; }, std::pair{5, 0x200u}},
      {"exhausted memory", [] { throw std::bad_alloc(); }, std::pair{8, 0u}},
  };
  for (const Case& c : cases) {
    const std::optional<Failure> failure = CatchFailure(c.work);
    // Has to stop the test on a mismatch, since the comparison below dereferences `c.failure`.
    ASSERT_EQ(failure.has_value(), c.failure.has_value()) << c.name;
    if (failure) {
      EXPECT_EQ(std::pair(failure->number, failure->location), *c.failure) << c.name;
    }
  }
}

TEST(CatchFailureTest, TheEndOfTheProgramPassesThrough) {
  TestDouble dos;
  // Ended must not be taken for a failure, or a program that finished inside `work` would carry
  // on. The cast to void is needed because the result is marked nodiscard.
  EXPECT_THROW((void)CatchFailure([&] { EndProgram(dos, 0); }), TestDouble::Ended);
}

const std::string HelpScreen = HelpScreenText();

TEST(HelpScreenTest, EverySpellingShowsTheSameTwentyThreeLines) {
  // Help wins wherever its word stands: bare, after / or -, in either case, accented, or behind
  // other options as in "SAMPLE 18 $300 H". Each ends with 1, from error number 101.
  const char* const spellings[] = {"",     "   ",  "HELP", "h",   "?",   "/?",   "-SOS",
                                   "h\x82lp", "FREE ?", "SAMPLE 18 $300 H", "HELP|SOS"};
  for (const char* tail : spellings) {
    TestDouble dos;
    EXPECT_EQ(RunWithTail(dos, tail), 1) << tail;
    EXPECT_EQ(dos.Screen(), HelpScreen) << tail;
    EXPECT_EQ(dos.StdOut(), "") << tail;
  }
}

TEST(HelpScreenTest, HasTwentyThreeLinesAndEndsMidLine) {
  std::string screen = HelpScreen;
  std::size_t lineEnds = 0;
  // Resumes two characters after each hit, past the CR LF just counted. 23 lines give 22 ends
  // because the last has none.
  for (std::size_t at = screen.find("\r\n"); at != std::string::npos; at = screen.find("\r\n", at + 2))
    ++lineEnds;
  EXPECT_EQ(lineEnds, 22u);
  EXPECT_NE(screen.back(), '\n');
}

// A repeated help word counts as a repeated option, so error 104 is shown alone, with no help
// text, and the exit code is 4.
TEST(HelpScreenTest, TwoHelpWordsAreRefused) {
  for (const char* tail : {"? ?", "/H HELP"}) {
    TestDouble dos;
    EXPECT_EQ(RunWithTail(dos, tail), 4) << tail;
    EXPECT_EQ(dos.Screen(), "Z&O Volkaport: At least one option repeated needlessly!");
  }
}

TEST(SelfCheckTest, VersionAndNameComeBeforeTheHelp) {
  struct Case {
    std::uint8_t major, minor;
    const char* path;
    int exitCode;
  };
  // Exit code 1 means that both checks passed and the help was reached. Version 10.0 passes though
  // its minor number is 0, so the minor counts only within major 3. The name is matched in full
  // without directory, extension or case: VOLKA2 and VOLK are refused, while volka.exe and
  // VOLKA.COM pass.
  const Case cases[] = {
      {3, 0, "C:\\VOLKA.EXE", 2},        {3, 10, "C:\\VOLKA.EXE", 1},
      {10, 0, "C:\\VOLKA.EXE", 1},       {6, 22, "C:\\UTIL\\VOLKA2.EXE", 3},
      {6, 22, "C:\\VOLK.EXE", 3},        {6, 22, "A:\\BIN\\volka.exe", 1},
      {6, 22, "VOLKA.COM", 1},           {6, 22, "\\usr\\bin\\volka", 1},
      {3, 0, "C:\\VOLKA2.EXE", 2},  // the version is tested first
  };
  for (const Case& c : cases) {
    TestDouble dos;
    dos.SetDosVersion(c.major, c.minor);
    dos.SetExecutablePath(c.path);
    EXPECT_EQ(RunWithTail(dos, "HELP"), c.exitCode) << c.path << " " << int(c.major);
  }
}

// DOS 3.0 alone would end with 2. The fault at start is reported instead, with location 12 shown
// as 0000000C and exit code 169.
TEST(SelfCheckTest, StartFaultComesFirst) {
  TestDouble dos;
  dos.FailAtStart(Fault{13, 12});
  dos.SetDosVersion(3, 0);
  EXPECT_EQ(RunWithTail(dos, "HELP"), ExitCodeFor(13));
  EXPECT_EQ(dos.Screen(), "Z&O Volkaport: Error #13 at address $0000000C!");
}

}  // namespace
}  // namespace volka
