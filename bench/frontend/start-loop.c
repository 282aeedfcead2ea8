/* Starts a program COUNT times, one after the other, with standard output and error on /dev/null, and
 * prints the program, the wall time and the CPU time (user and system of the runs) per start in ms:
 *
 *   mv-start-loop COUNT PROGRAM [ARGUMENT...]
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double milliseconds(struct timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "Usage: %s COUNT PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  int count = atoi(argv[1]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0; i < count; i++) {
    pid_t child;
    int status;
    if (posix_spawn(&child, argv[2], &files, NULL, argv + 2, environ) != 0) {
      perror(argv[2]);
      return 1;
    }
    waitpid(child, &status, 0);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  struct rusage used;
  getrusage(RUSAGE_CHILDREN, &used);
  double wall = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  double cpu = milliseconds(used.ru_utime) + milliseconds(used.ru_stime);
  printf("%s %.3f %.3f\n", argv[2], wall / count, cpu / count);
  return 0;
}
