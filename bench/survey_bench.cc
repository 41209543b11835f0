// Times whole survey processes: volka against the baseline, interleaved run
// by run so both see the same machine, and prints the ratio of the medians.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Wall time in microseconds from the spawn to the end of the process. A failed start, a signal or
// a nonzero exit code ends the whole benchmark with 2, so the medians rest on successful runs
// alone.
double RunOnce(const std::vector<std::string>& argv, char** env) {
  std::vector<char*> args;
  // posix_spawn wants pointers to non-const characters but does not change them. They stay valid
  // because argv outlives the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Started after the file actions are built, so their setup is not timed.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env) != 0) {
    std::perror(args[0]);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s exited with %d\n", args[0], status);
    std::exit(2);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. It needs at least one value; of 400 it
// returns v[200], the upper of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s VOLKA BASELINE [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 400;
  setenv("VOLKA_MACHINE", "pc", 1);
  struct Scenario {
    const char* name;
    std::vector<std::string> volka, baseline;
  };
  // Each pair covers the same ports: 512 from 200h end at 3FFh, the range the baseline has built
  // in.
  const Scenario scenarios[] = {
      {"FREE", {argv[1], "FREE"}, {argv[2], "free"}},
      {"$200 512", {argv[1], "$200", "512"}, {argv[2], "all"}},
  };
  bool within = true;
  for (const Scenario& s : scenarios) {
    std::vector<double> volkaTimes, baselineTimes;
    for (int i = 0; i < runs; ++i) {
      // environ is read afresh at each call, after setenv, which may have moved the array.
      volkaTimes.push_back(RunOnce(s.volka, environ));
      baselineTimes.push_back(RunOnce(s.baseline, environ));
    }
    double v = Median(volkaTimes), b = Median(baselineTimes);
    std::printf("%-9s volka %8.1f us   baseline %8.1f us   ratio %.2f\n", s.name, v, b, v / b);
    // One ratio above 1.5 makes the exit code 1, but the remaining scenarios still run and print.
    // 150 us against 100 us is still within.
    within = within && v / b <= 1.5;
  }
  return within ? 0 : 1;
}
