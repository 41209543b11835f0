/* Times commands in turns, each ROUNDS times with its standard output on
   /dev/null, and prints the median of each and its ratio to the median of
   the last one. Every round runs them all, each round starting one further
   along, so that none always follows another. Static, for the QEMU guest,
   which has nothing but busybox. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COMMANDS 8

static double run_once(char **argv) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    exit(2);
  }
  return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *times, int n) {
  qsort(times, (size_t)n, sizeof *times, by_value);
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 0;
  char **command[MAX_COMMANDS];
  int commands = 0;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL; /* ends the command before it */
    } else if (i == 2 || argv[i - 1] == NULL) {
      if (commands == MAX_COMMANDS) return 2;
      command[commands++] = argv + i;
    }
  }
  if (rounds < 1 || commands < 2) {
    fprintf(stderr, "usage: %s ROUNDS COMMAND... -- COMMAND... [-- COMMAND...]\n", argv[0]);
    return 2;
  }
  double *times[MAX_COMMANDS];
  for (int c = 0; c < commands; ++c) times[c] = malloc(sizeof(double) * (size_t)rounds);
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < commands; ++k) {
      const int c = (r + k) % commands;
      times[c][r] = run_once(command[c]);
    }
  }
  double medians[MAX_COMMANDS];
  for (int c = 0; c < commands; ++c) medians[c] = median(times[c], rounds);
  for (int c = 0; c < commands; ++c) {
    printf("%-24s median %8.1f us   ratio %.3f\n", command[c][0], medians[c],
           medians[c] / medians[commands - 1]);
  }
  printf("(%d rounds)\n", rounds);
  return 0;
}
