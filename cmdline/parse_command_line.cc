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
#include "textutil/fold_upper.h"

namespace volka {

namespace {

constexpr std::int16_t DefaultCount = 16;
constexpr std::int32_t LastIsaPort = 0x3FF;

// The number of the method whose keyword `word` is, or -1.
std::int16_t MethodNamed(std::string_view word) {
  for (std::int16_t method = 0; method < std::ssize(ProbeMethods); ++method) {
    if (ProbeMethods[method].keyword == word) return method;
  }
  return -1;
}

void RequireAtMost(std::int16_t words, std::int16_t allowed) {
  if (words > allowed) RaiseError(Error::TooManyParameters);
}

// The port range that starts at word `portWord`, with an optional count
// in the word after it.
void ParseRange(const std::string& line, std::int16_t words, std::int16_t portWord,
                JobRequest& job) {
  const std::int16_t firstPort = ParsePortArgument(line, portWord);
  const std::int16_t count =
      words == portWord ? DefaultCount : ParsePortArgument(line, static_cast<std::int16_t>(portWord + 1));
  const std::int16_t lastPort = static_cast<std::int16_t>(firstPort + count - 1);
  if (firstPort > lastPort) RaiseError(Error::BadInterval);
  job.firstPort = firstPort;
  job.lastPort = lastPort;
}

void ParseSample(const std::string& line, std::int16_t words, JobRequest& job) {
  RequireAtMost(words, 4);
  if (words < 3) RaiseError(Error::MissingParameters);
  std::int32_t ticks = 0;
  if (!ParseNumber(GetWord(line, 2), ticks)) RaiseError(Error::IllegalNumber);
  if (!InRange(ticks, 1, 1820)) RaiseError(Error::TicksOutOfRange);
  job.ticks = static_cast<std::int16_t>(ticks);
  ParseRange(line, words, 3, job);
  // The sampler keeps a verdict for ports up to 03FFh only.
  if (job.lastPort > LastIsaPort) RaiseError(Error::BadInterval);
  job.command = CommandCode::Sample;
}

void ParseReport(Program& program, std::int16_t words) {
  RequireAtMost(words, 1);
  JobRequest& job = program.job;
  // The resident copy writes the new report under the same ReportFileName.
  if (FileExists(program.dos, job.reportFile) &&
      !MakeBackup(program.dos, job.reportFile, BackupExtension)) {
    RaiseError(Error::BackupFailed);
  }
  job.command = CommandCode::Report;
}

}  // namespace

std::int16_t ParsePortArgument(std::string_view line, std::int16_t n) {
  std::int32_t value = 0;
  if (!ParseNumber(GetWord(line, n), value)) RaiseError(Error::IllegalNumber);
  if (!InRange(value, 0, 1023)) RaiseError(Error::PortOutOfRange);
  return static_cast<std::int16_t>(value);
}

void ParseCommandLine(Program& program) {
  std::string line = FoldUpper(CommandTail(program.dos));
  const WordTally tally = TallyWords(line, HelpWords);
  std::int16_t words = tally.words;
  if (words == 0) RaiseError(Error::Help);

  // A help word wins wherever it stands; two of them are one too many.
  const int helpWords = tally.listWords + tally.switchWords;
  if (helpWords == 1) RaiseError(Error::Help);
  if (helpWords >= 2) RaiseError(Error::RepeatedOption);

  JobRequest& job = program.job;
  job = JobRequest{};

  if (const std::int16_t method = MethodNamed(GetWord(line, 1)); method >= 0) {
    job.method = method;
    line = WithoutFirstWord(line);
    --words;
  }

  const CommandRow* row = CommandNamed(GetWord(line, 1));
  if (row == nullptr) {
    // Any other word is the first port; a word that is no number is 109.
    RequireAtMost(words, 2);
    ParseRange(line, words, 1, job);
    job.command = CommandCode::PortRange;
    return;
  }
  switch (row->code) {
    case CommandCode::Sample:
      ParseSample(line, words, job);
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
