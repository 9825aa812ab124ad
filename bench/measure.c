/* SPDX-License-Identifier: MIT */
/* Runs a program and prints its wall time, CPU time (both in ms), peak resident memory (KiB)
 * and exit status on one line. The benchmarks start their child processes through it: a
 * child's peak memory counts what it inherited at fork, and this launcher holds next to
 * nothing, where a benchmark holding its test files would add them to every child.
 * Usage: zev_bench_measure PROGRAM [ARGUMENTS...]   (its standard output goes to /dev/null) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: zev_bench_measure PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  fflush(stdout);
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  const double wall = now_ms() - start;
  const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  printf("%.3f %.3f %ld %d\n", wall, cpu, usage.ru_maxrss,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}
