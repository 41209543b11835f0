#include "shell/run_program.h"

#include <optional>

#include "cmdline/parse_command_line.h"
#include "probe/survey.h"
#include "shell/command_table.h"
#include "shell/error_handler.h"
#include "shell/program.h"
#include "shell/rest_of_program.h"
#include "shell/self_checks.h"

namespace volka {

namespace {

void Dispatch(Program& program) {
  const JobRequest& job = program.job;
  const CommandRow* row = CommandRowOf(job.command);
  if (row == nullptr) return;
  switch (row->foreground) {
    case Foreground::Install:
      // Lives on as the resident copy; never comes back.
      BringInRest(program.dos).installSampler(program);
      break;
    case Foreground::AskResident:
      BringInRest(program.dos).askResident(program, row->request);
      break;
    case Foreground::Survey:
      SurveyPorts(program, job.method, job.firstPort, job.lastPort, row->survey);
      break;
  }
}

}  // namespace

// The program's port table starts with every port not tested (its
// entries' zero), so the range a run asks for needs no clearing.
static_assert(PortState::NotTested == 0);

void RunProgram(Platform& dos) {
  Program program(dos);
  const std::optional<Failure> failure = CatchFailure([&] {
    dos.BeginRun();
    RunSelfChecks(dos);
    ParseCommandLine(program);
    Dispatch(program);
  });
  if (failure) HandleError(dos, failure->number, failure->location);
  EndProgram(dos, ExitCodeFor(100));
}

}  // namespace volka
