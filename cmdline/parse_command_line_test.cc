/*
 * Feeds whole command tails to ParseCommandLine on a test double and checks either the raised
 * error number or the finished job. A table row becomes a Case. ExpectOutcomes gives each row a
 * new double and Program, and ParseTail installs the tail, parses it and turns a raised failure
 * into its number. Rows with two faults at once pin down the order of the parser's checks, so
 * reordering those checks breaks them even when each check still works. The tests at the end set
 * the raw tail or its length byte themselves.
 */
#include "cmdline/parse_command_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "probe/probe_methods.h"
#include "shell/command_table.h"
#include "shell/error_handler.h"

namespace volka {
namespace {

// Parses the tail as DOS keeps it; returns the raised error, 0 for none.
std::int16_t ParseTail(Program& program, TestDouble& dos, const std::string& tail) {
  // The tail has to be in place before the parse, because ParseCommandLine reads it through the
  // platform that `program` was built on.
  dos.SetCommandTail(tail);
  if (const std::optional<Failure> failure = CatchFailure([&] { ParseCommandLine(program); })) {
    return static_cast<std::int16_t>(failure->number);
  }
  return 0;
}

// One line and what it must give. A nonzero `error` makes the remaining fields irrelevant, so
// error rows leave them out.
struct Case {
  std::string line;  // typed after the program name
  std::int16_t error = 0;
  CommandCode command = CommandCode::None;
  // These defaults are what a job holds when the parser sets only its command. A FREE row
  // therefore names no ports and still checks that ticks stayed 1 and the range stayed 200h to
  // 3FFh.
  std::int16_t method = 0, ticks = 1, firstPort = 0x200, lastPort = 0x3FF;
};

// Takes a pointer pair so that fixed arrays and tables built in a vector go through the same
// checks.
void ExpectOutcomes(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    TestDouble dos;
    Program program(dos);
    // The blank stands for the one DOS keeps in front of the tail. An empty line thus arrives as a
    // single blank, which must still count as no words and raise 101.
    const std::int16_t error = ParseTail(program, dos, " " + c->line);
    EXPECT_EQ(error, c->error) << "[" << c->line << "]";
    // A raised error can leave the job half filled: SAMPLE stores its ticks before it looks at the
    // port. The fields are compared only when no error was raised and none was expected; a
    // mismatch of the two is already reported above.
    if (error != 0 || c->error != 0) continue;
    const JobRequest& job = program.job;
    EXPECT_EQ(job.command, c->command) << c->line;
    EXPECT_EQ(job.method, c->method) << c->line;
    EXPECT_EQ(job.ticks, c->ticks) << c->line;
    EXPECT_EQ(job.firstPort, c->firstPort) << c->line;
    EXPECT_EQ(job.lastPort, c->lastPort) << c->line;
    // No word of the line names the report file, so the default must survive every successful
    // parse.
    EXPECT_EQ(job.reportFile, "VOLKA.RPT") << c->line;
  }
}

// Deduces the row count from the array, so a row can be added without touching a number.
template <std::size_t N>
void ExpectOutcomes(const Case (&cases)[N]) {
  ExpectOutcomes(cases, cases + N);
}

// Help words are counted before anything else is judged: one gives 101, two or more give 104.
// HELP|SOS is a single word that matches two neighbouring alternatives of the list, so it counts
// once. In //? only one switch mark is taken off, and the /? that is left is not in the list; the
// word then falls through to the port and gives 109.
TEST(ParseCommandLineTest, HelpWords) {
  const Case cases[] = {
      {.line = "", .error = 101},
      {.line = "    ", .error = 101},
      {.line = "\t\r", .error = 101},
      {.line = "HELP", .error = 101},
      {.line = "h", .error = 101},
      {.line = "?", .error = 101},
      {.line = "/?", .error = 101},
      {.line = "-SOS", .error = 101},
      {.line = "h\x82lp", .error = 101},  // folded to HELP
      {.line = "HELP|SOS", .error = 101},
      {.line = "FREE ?", .error = 101},
      {.line = "SAMPLE 18 $300 H", .error = 101},
      {.line = "1024 FOO ?", .error = 101},  // help wins over every other fault
      {.line = "? ?", .error = 104},
      {.line = "/H HELP", .error = 104},
      {.line = "FREE -h /sos", .error = 104},
      {.line = "\"?\"", .error = 109},  // a quoted word is no help word
      {.line = "//?", .error = 109},
  };
  ExpectOutcomes(cases);
}

// A word that matches no command name is taken as the first port, which is why FREES and /FREE end
// in 109: a switch mark is honoured for help words only. In the last row the E is written as \x45
// because a plain E after \x82 would be read as a further digit of that escape.
TEST(ParseCommandLineTest, KeywordsAndAliases) {
  const Case cases[] = {
      {.line = "FREE", .command = CommandCode::Free},
      {.line = "free", .command = CommandCode::Free},
      {.line = "FREE\t", .command = CommandCode::Free},
      {.line = "USED", .command = CommandCode::Used},
      {.line = "REPORT", .command = CommandCode::Report},
      {.line = "rpt", .command = CommandCode::Report},
      {.line = "r", .command = CommandCode::Report},
      {.line = "RESET", .command = CommandCode::Reset},
      {.line = "rst", .command = CommandCode::Reset},
      {.line = "z", .command = CommandCode::Reset},
      {.line = "STATUS", .command = CommandCode::Status},
      {.line = "i", .command = CommandCode::Status},
      {.line = "UNLOAD", .command = CommandCode::Unload},
      {.line = "u", .command = CommandCode::Unload},
      {.line = "FREE 300", .error = 105},
      {.line = "USED X", .error = 105},
      {.line = "REPORT X", .error = 105},
      {.line = "RST 1", .error = 105},
      {.line = "I I", .error = 105},
      {.line = "U 1", .error = 105},
      {.line = "/FREE", .error = 109},
      {.line = "\"FREE\"", .error = 109},
      {.line = "FREES", .error = 109},
      {.line = "fr\x82\x45", .command = CommandCode::Free},  // accents fold too
  };
  ExpectOutcomes(cases);
}

// Every name of every row, as typed and in lower case, parses to its row;
// one word too many is 105 for each of them.
TEST(ParseCommandLineTest, EveryNameInTheCommandTable) {
  std::vector<Case> cases;
  for (const CommandRow& row : Commands) {
    for (const std::string_view name : {row.keyword, row.aliases[0], row.aliases[1]}) {
      // An unused alias slot is empty. Without this skip it would give a line with no command
      // word, which cannot parse to the row's command.
      if (name.empty()) continue;
      const bool sample = row.code == CommandCode::Sample;
      const std::string arguments = sample ? " 18 $300" : "";
      // SAMPLE allows four words with its keyword, so a count and one more word are needed to
      // reach five. The other commands allow only the keyword, and a single extra word is enough.
      const std::string extra = sample ? " 4 1" : " 1";
      std::string lower(name);
      // Shifts every character by 32, which is right for capital letters only. A digit in a name
      // would turn into a letter: 1 would become Q.
      for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
      for (const std::string& word : {std::string(name), lower}) {
        Case parsed{.line = word + arguments, .command = row.code};
        if (sample) {
          parsed.ticks = 18;
          // With no count typed the range is 16 ports long, so it ends at 300h + 16 - 1 = 30Fh.
          parsed.firstPort = 0x300;
          parsed.lastPort = 0x30F;
        }
        cases.push_back(parsed);
        cases.push_back({.line = word + arguments + extra, .error = 105});
      }
    }
  }
  ExpectOutcomes(cases.data(), cases.data() + cases.size());
}

// A method word is cut off and the word count lowered, so the limits then apply to the rest: M2
// FREE 1 is judged as FREE 1. M3 alone leaves zero words. That is not the one word that selects
// the default count, so the count is read too; both are missing and read as 0, and the range 0 to
// -1 is refused with 112.
TEST(ParseCommandLineTest, MethodPrefix) {
  const Case cases[] = {
      {.line = "M2 FREE", .command = CommandCode::Free, .method = 2},
      {.line = "m1 USED", .command = CommandCode::Used, .method = 1},
      {.line = "M0 R", .command = CommandCode::Report},
      {.line = "M3 $300", .command = CommandCode::PortRange, .method = 3, .firstPort = 0x300,
       .lastPort = 0x30F},
      {.line = "M1 SAMPLE 18 $300 8", .command = CommandCode::Sample, .method = 1, .ticks = 18,
       .firstPort = 0x300, .lastPort = 0x307},
      {.line = "M2 FREE 1", .error = 105},
      {.line = "FREE M2", .error = 105},
      {.line = "M1 M2 300", .error = 109},  // only the first word is a method word
      {.line = "M01", .error = 109},
      {.line = "\"M1\" 300", .error = 109},
      {.line = "M3", .error = 112},  // port and count both read as 0
  };
  ExpectOutcomes(cases);
}

// Each keyword of the method table chooses its row's number; the keyword
// one past the table is no method word but a bad port.
TEST(ParseCommandLineTest, MethodWordsAreTheTableKeywords) {
  // Built from the method table itself, so a new method is covered without a new row. The last row
  // relies on the keywords being M followed by the row number.
  std::vector<Case> cases;
  for (std::size_t method = 0; method < std::size(ProbeMethods); ++method) {
    cases.push_back({.line = std::string(ProbeMethods[method].keyword) + " FREE",
                     .command = CommandCode::Free,
                     .method = static_cast<std::int16_t>(method)});
  }
  cases.push_back({.line = "M" + std::to_string(std::size(ProbeMethods)) + " 300", .error = 109});
  ExpectOutcomes(cases.data(), cases.data() + cases.size());
}

// The last port is first + count - 1, and 16 is the count when none is typed: 300 gives 315. Only
// the typed numbers are held to 0..1023, not the sum, so $3FF 16 may end at 1038. A count of 0
// puts the end at 299, before the start, and gives 112. $FFFFFFFF reads as -1 and 99999999999 as
// the smallest 32-bit value, so both fail the range check with 110 instead of 109.
TEST(ParseCommandLineTest, PortRanges) {
  const Case cases[] = {
      {.line = "300", .command = CommandCode::PortRange, .firstPort = 300, .lastPort = 315},
      {.line = "$3F8 8", .command = CommandCode::PortRange, .firstPort = 0x3F8, .lastPort = 0x3FF},
      {.line = "$3FF 16", .command = CommandCode::PortRange, .firstPort = 0x3FF, .lastPort = 1038},
      {.line = "1023 1023", .command = CommandCode::PortRange, .firstPort = 1023, .lastPort = 2045},
      {.line = "0 1", .command = CommandCode::PortRange, .firstPort = 0, .lastPort = 0},
      {.line = "$3f\x82", .command = CommandCode::PortRange, .firstPort = 0x3FE, .lastPort = 0x40D},
      {.line = "$1f \x82", .error = 109},  // a lone E is no decimal number
      {.line = "0010 $0010", .command = CommandCode::PortRange, .firstPort = 10, .lastPort = 25},
      {.line = "300\t\t4", .command = CommandCode::PortRange, .firstPort = 300, .lastPort = 303},
      {.line = "   300   4   ", .command = CommandCode::PortRange, .firstPort = 300, .lastPort = 303},
      {.line = "300 0", .error = 112},
      {.line = "300 1024", .error = 110},
      {.line = "1024", .error = 110},
      {.line = "$FFFFFFFF", .error = 110},
      {.line = "99999999999", .error = 110},
      {.line = "-1", .error = 109},
      {.line = "FOO", .error = 109},
      {.line = "300 4 5", .error = 105},
      {.line = "FOO 1 2", .error = 105},     // the count comes before the numbers
      {.line = "FOO 1024", .error = 109},    // then the port before the count
      {.line = "1024 FOO", .error = 110},
      {.line = "\"300\"", .error = 109},
      {.line = "\"300\t\"", .error = 109},  // the control became a blank inside the quotes
      {.line = "300 \"4", .error = 109},     // unclosed quote
      {.line = "\"3\"00", .error = 109},     // two words: "3" and 00
  };
  ExpectOutcomes(cases);
}

// The checks run in a fixed order: too many words, too few, ticks, port, count, and last the end
// of the range. Unlike a plain port range, the end is limited here: $3F8 9 would reach 400h and is
// refused, while $3F8 8 stops at 3FFh and passes.
TEST(ParseCommandLineTest, Sample) {
  const Case cases[] = {
      {.line = "SAMPLE 18 $300", .command = CommandCode::Sample, .ticks = 18, .firstPort = 0x300,
       .lastPort = 0x30F},
      {.line = "Sample 18 $300", .command = CommandCode::Sample, .ticks = 18, .firstPort = 0x300,
       .lastPort = 0x30F},
      {.line = "tsr 1 0", .command = CommandCode::Sample, .ticks = 1, .firstPort = 0, .lastPort = 15},
      {.line = "s $12 $300 $20", .command = CommandCode::Sample, .ticks = 18, .firstPort = 0x300,
       .lastPort = 0x31F},
      {.line = "SAMPLE 1820 0 1", .command = CommandCode::Sample, .ticks = 1820, .firstPort = 0,
       .lastPort = 0},
      {.line = "SAMPLE 18 $3F8 8", .command = CommandCode::Sample, .ticks = 18, .firstPort = 0x3F8,
       .lastPort = 0x3FF},
      {.line = "SAMPLE 18 0 1023", .command = CommandCode::Sample, .ticks = 18, .firstPort = 0,
       .lastPort = 1022},
      {.line = "SAMPLE", .error = 111},
      {.line = "SAMPLE 18", .error = 111},
      {.line = "SAMPLE X", .error = 111},  // the count is tested before any number
      {.line = "SAMPLE 18 $300 4 1", .error = 105},
      {.line = "SAMPLE X 1024 0 5", .error = 105},
      {.line = "SAMPLE 0 $300", .error = 119},
      {.line = "SAMPLE 1821 $300", .error = 119},
      {.line = "SAMPLE 99999999999 $300", .error = 119},
      {.line = "SAMPLE 0 X", .error = 119},  // ticks before the port
      {.line = "SAMPLE X $300", .error = 109},
      {.line = "SAMPLE -1 $300", .error = 109},
      {.line = "SAMPLE 18 X", .error = 109},
      {.line = "SAMPLE 18 X 0", .error = 109},
      {.line = "SAMPLE 18 1024", .error = 110},
      {.line = "SAMPLE 18 $300 1024", .error = 110},
      {.line = "SAMPLE 18 $300 0", .error = 112},
      // The sampler keeps verdicts for ports up to 03FFh only.
      {.line = "SAMPLE 18 $3F8 9", .error = 112},
      {.line = "SAMPLE 18 $3FF", .error = 112},
  };
  ExpectOutcomes(cases);
}

// ExpectOutcomes puts exactly one blank in front of each line, so none and several are tried here.
// One Program serves both parses, since ParseCommandLine starts by resetting the job.
TEST(ParseCommandLineTest, OnlyTheBlanksInFrontAreDropped) {
  TestDouble dos;
  Program program(dos);
  EXPECT_EQ(ParseTail(program, dos, "FREE"), 0);  // no blank at all
  EXPECT_EQ(program.job.command, CommandCode::Free);
  EXPECT_EQ(ParseTail(program, dos, "      USED"), 0);
  EXPECT_EQ(program.job.command, CommandCode::Used);
}

// A PSP whose length byte says less (or more) than the bytes behind it.
class TailLength : public TestDouble {
 public:
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) override {
    // Only the length byte is replaced. All other reads reach the base class, so the tail's bytes
    // stay as SetCommandTail stored them.
    if (segment == PspSegment && offset == 0x80) return length;
    return TestDouble::PeekByte(segment, offset);
  }
  std::uint8_t length = 0;
};

TEST(ParseCommandLineTest, ReadsAsManyBytesAsTheLengthByteSays) {
  TailLength dos;
  Program program(dos);
  // Five bytes cover the blank and FREE. If the parser read on to 300, the second word would raise
  // 105.
  dos.length = 5;
  EXPECT_EQ(ParseTail(program, dos, " FREE 300"), 0);
  EXPECT_EQ(program.job.command, CommandCode::Free);

  // The PSP holds at most 127 bytes of tail.
  dos.length = 200;
  // 1 + 4 + 122 bytes fill the 127 exactly, so 300 lies just past the cap. Trusting the 200 would
  // bring in a second word and raise 105.
  EXPECT_EQ(ParseTail(program, dos, " FREE" + std::string(122, ' ') + " 300"), 0);
  EXPECT_EQ(program.job.command, CommandCode::Free);
}

}  // namespace
}  // namespace volka
