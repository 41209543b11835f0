// volka-map as a filter: the map of a report of 1023 lines, in the process
// and as a whole run, against what volka takes to write that report (the
// REPORT round trip to a copy that samples 1023 ports at every tick, on
// the reference PC).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/spawn_run.h"
#include "map/owners.h"
#include "map/port_map.h"
#include "map/render.h"

namespace {

std::string volkaPath, volkaMapPath, report;

int Run(const std::string& binary, std::vector<std::string> args) {
  return SpawnRun(binary, std::move(args));
}

void RunOrSkip(benchmark::State& state, const std::string& binary,
               const std::vector<std::string>& args) {
  for (auto _ : state) {
    if (Run(binary, args) != 0) {
      state.SkipWithError("the run failed");
      return;
    }
  }
}

// volka writes the report: the REPORT run, request to answer, file and echo.
void VolkaReport(benchmark::State& state) { RunOrSkip(state, volkaPath, {"REPORT"}); }

// volka-map maps it: the whole run, /proc/ioports included.
void VolkaMapRun(benchmark::State& state) { RunOrSkip(state, volkaMapPath, {"VOLKA.RPT"}); }

// The same work without the process: lines read, grid and blocks drawn.
void MapInProcess(benchmark::State& state) {
  for (auto _ : state) {
    volka::map::PortMap map;
    if (volka::map::ReadLines(report, map)) {
      state.SkipWithError("not volka's report");
      return;
    }
    const int sizes[] = {8, 16, 32};
    std::string text = volka::map::GridText(map, volka::map::Conventions(), {}, false) +
                       volka::map::FreeBlocksText(map, sizes);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(VolkaReport)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5);
BENCHMARK(VolkaMapRun)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5);
BENCHMARK(MapInProcess)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [benchmark options] VOLKA VOLKA-MAP\n", argv[0]);
    return 2;
  }
  char* paths[2] = {realpath(argv[1], nullptr), realpath(argv[2], nullptr)};
  if (paths[0] == nullptr || paths[1] == nullptr) {
    std::fprintf(stderr, "no such file: %s\n", paths[0] == nullptr ? argv[1] : argv[2]);
    return 2;
  }
  volkaPath = paths[0];
  volkaMapPath = paths[1];
  std::free(paths[0]);
  std::free(paths[1]);

  // A copy of its own, in a scratch directory, sampling 1023 ports.
  char dirTemplate[] = "/tmp/volka-map-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("VOLKA_MACHINE", "pc", 1);
  if (chdir(dir.c_str()) != 0) return 2;
  const std::string cleanup = "rm -rf " + dir;
  if (Run(volkaPath, {"SAMPLE", "1", "0", "1023"}) != 0) {
    std::fprintf(stderr, "SAMPLE failed\n");
    std::system(cleanup.c_str());
    return 2;
  }
  usleep(200000);  // a few samples, so that the report says free and used
  if (Run(volkaPath, {"REPORT"}) == 0) {
    std::ifstream in("VOLKA.RPT", std::ios::binary);
    report.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::printf("report: %zu bytes\n", report.size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Run(volkaPath, {"UNLOAD"});
  std::system(cleanup.c_str());
  return 0;
}
