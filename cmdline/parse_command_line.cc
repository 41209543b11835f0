#include "cmdline/parse_command_line.h"

#include <iterator>
#include <string>

#include "cmdline/command_tail.h"
#include "cmdline/parse_number.h"
#include "cmdline/report_backup.h"
#include "cmdline/word_scanner.h"
#include "probe/probe_methods.h"
#include "shell/command_table.h"
#include "shell/identity.h"
#include "shell/raise_error.h"
#include "shell/rest_of_program.h"
#include "textutil/fold_upper.h"

namespace volka {

namespace {

constexpr std::int16_t DefaultCount = 16;
constexpr std::int32_t LastIsaPort = 0x3FF;

// The number of the method whose keyword `word` is, or -1.
std::int16_t MethodNamed(std::string_view word) {
  for (std::int16_t method = 0; method < std::ssize(ProbeMethods); ++method) {
    if (SameName(ProbeMethods[method].keyword, word)) return method;
  }
  return -1;
}

void RequireAtMost(std::int16_t words, std::int16_t allowed) {
  if (words > allowed) RaiseError(Error::TooManyParameters);
}

// The words after the method, if one came first, as they lie in the line
// (see WordTally): all the parser compares or reads as numbers.
struct Arguments {
  const WordTally& tally;
  std::int16_t skipped = 0;  // 1 after a method
  [[gnu::always_inline]] std::string_view operator()(std::int16_t n) const {
    return tally.Word(static_cast<std::int16_t>(n + skipped));
  }
};

// Word `n` of the line as a port or count, 0..1023 (error 109 or 110). A
// missing word reads as 0.
std::int16_t ParsePortArgument(const Arguments& word, std::int16_t n) {
  std::int32_t value = 0;
  if (!ParseNumber(word(n), value)) RaiseError(Error::IllegalNumber);
  if (!InRange(value, 0, 1023)) RaiseError(Error::PortOutOfRange);
  return static_cast<std::int16_t>(value);
}

// The port range that starts at word `portWord`, with an optional count
// in the word after it.
void ParseRange(const Arguments& word, std::int16_t words, std::int16_t portWord,
                JobRequest& job) {
  const std::int16_t firstPort = ParsePortArgument(word, portWord);
  const std::int16_t count = words == portWord
                                 ? DefaultCount
                                 : ParsePortArgument(word, static_cast<std::int16_t>(portWord + 1));
  const std::int16_t lastPort = static_cast<std::int16_t>(firstPort + count - 1);
  if (firstPort > lastPort) RaiseError(Error::BadInterval);
  job.firstPort = firstPort;
  job.lastPort = lastPort;
}

void ParseSample(const Arguments& word, std::int16_t words, JobRequest& job) {
  RequireAtMost(words, 4);
  if (words < 3) RaiseError(Error::MissingParameters);
  std::int32_t ticks = 0;
  if (!ParseNumber(word(2), ticks)) RaiseError(Error::IllegalNumber);
  if (!InRange(ticks, 1, 1820)) RaiseError(Error::TicksOutOfRange);
  job.ticks = static_cast<std::int16_t>(ticks);
  ParseRange(word, words, 3, job);
  // The sampler keeps a verdict for ports up to 03FFh only.
  if (job.lastPort > LastIsaPort) RaiseError(Error::BadInterval);
  job.command = CommandCode::Sample;
}

void ParseReport(Program& program, std::int16_t words) {
  RequireAtMost(words, 1);
  BringInRest(program.dos).backUpReport(program);
  program.job.command = CommandCode::Report;
}

}  // namespace

void BackUpReportFile(Program& program) {
  const JobRequest& job = program.job;
  // The resident copy writes the new report under the same ReportFileName.
  if (FileExists(program.dos, job.reportFile) &&
      !MakeBackup(program.dos, job.reportFile, BackupExtension)) {
    RaiseError(Error::BackupFailed);
  }
}

void ParseCommandLine(Program& program) {
  // One scan finds the words, counts them and the help words among them.
  std::string line = CommandTail(program.dos);
  for (char& c : line) c = FoldUpper(c);
  const WordTally tally = TallyWords(line, HelpWords);
  std::int16_t words = tally.words;
  if (words == 0) RaiseError(Error::Help);

  // A help word wins wherever it stands; two of them are one too many.
  const int helpWords = tally.listWords + tally.switchWords;
  if (helpWords == 1) RaiseError(Error::Help);
  if (helpWords >= 2) RaiseError(Error::RepeatedOption);

  // The program's job is still as a fresh Program made it: only what the
  // line says is set (no string is built and dropped for a reset).
  JobRequest& job = program.job;

  Arguments word{tally};
  if (const std::int16_t method = MethodNamed(word(1)); method >= 0) {
    job.method = method;
    word.skipped = 1;
    --words;
  }

  const CommandRow* row = CommandNamed(word(1));
  if (row == nullptr) {
    // Any other word is the first port; a word that is no number is 109.
    RequireAtMost(words, 2);
    ParseRange(word, words, 1, job);
    job.command = CommandCode::PortRange;
    return;
  }
  switch (row->code) {
    case CommandCode::Sample:
      ParseSample(word, words, job);
      break;
    case CommandCode::Report:
      ParseReport(program, words);
      break;
    default:
      RequireAtMost(words, 1);
      job.command = row->code;
      break;
  }
}

}  // namespace volka
