/* Two movers timed call by call, in pairs, for bench/program_vs_mv.sh: for each packet of a
 * template folder, one call of A and one of B, each moving that packet alone, in turn A first and
 * B first, so that whatever the machine does meanwhile falls on both alike. A round of hyperfine
 * times a whole series of calls, and the disk's wait drifts between rounds by more than the
 * difference sought; a pair of calls a millisecond apart does not drift.
 *
 *   paired_calls TEMPLATE SOURCES OUTPUTS A B [PREFILL]
 *
 * TEMPLATE holds the packets. SOURCES and OUTPUTS are folders that exist. SOURCES/a and SOURCES/b become hard links of each (SOURCES on the
 * template's file system), OUTPUTS/a and OUTPUTS/b the output folders, empty or hard links of
 * PREFILL's packets (on the outputs' file system). Each call runs in its source folder as
 * "A OUTPUTS/a ARCHIVE NAME" (B likewise into OUTPUTS/b), standard output and error to /dev/null;
 * every call must exit 0 and leave its source folder empty at the end. The packets go in one fixed
 * shuffled order. Prints the calls, the median time of a call of A and of B (milliseconds), the
 * median of the pairs' ratios A / B, and their first and third quartiles. Not part of the
 * product. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMostPackets = 100000, kLongestPath = 4096 };

static char *names[kMostPackets];
static double times_a[kMostPackets];
static double times_b[kMostPackets];
static double ratios[kMostPackets];

static void fail(const char *what, const char *detail) {
  fprintf(stderr, "paired_calls: %s: %s\n", what, detail);
  exit(2);
}

static int compare_names(const void *left, const void *right) {
  return strcmp(*(char *const *)left, *(char *const *)right);
}

static int compare_doubles(const void *left, const void *right) {
  const double a = *(const double *)left;
  const double b = *(const double *)right;
  return a < b ? -1 : a > b;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int read_names(const char *folder, char **into, int most) {
  DIR *dir = opendir(folder);
  struct dirent *entry;
  int count = 0;
  if (dir == NULL) fail(folder, strerror(errno));
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    if (count == most) fail(folder, "too many packets");
    into[count] = strdup(entry->d_name);
    if (into[count] == NULL) fail(folder, "out of memory");
    ++count;
  }
  closedir(dir);
  qsort(into, (size_t)count, sizeof *into, compare_names);
  return count;
}

static void path_of(char *path, const char *folder, const char *name) {
  if (snprintf(path, kLongestPath, "%s/%s", folder, name) >= kLongestPath) fail(folder, "too long");
}

/* Makes FOLDER afresh, holding hard links of the COUNT packets NAMES of FROM (none when FROM is
 * null). */
static void fill(const char *folder, const char *from, char **packets, int count) {
  char source[kLongestPath];
  char target[kLongestPath];
  int i;
  if (mkdir(folder, 0755) != 0) fail(folder, strerror(errno));
  for (i = 0; from != NULL && i < count; ++i) {
    path_of(source, from, packets[i]);
    path_of(target, folder, packets[i]);
    if (link(source, target) != 0) fail(target, strerror(errno));
  }
}

static double one_call(const char *program, const char *source, const char *output,
                       const char *name, int quiet) {
  const double start = now_ms();
  int status = 0;
  const pid_t child = fork();
  if (child < 0) fail("fork", strerror(errno));
  if (child == 0) {
    if (chdir(source) != 0) _exit(126);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl(program, program, output, "ARCHIVE", name, (char *)NULL);
    _exit(127);
  }
  if (waitpid(child, &status, 0) != child) fail("waitpid", strerror(errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(program, name);
  return now_ms() - start;
}

static double quartile(double *values, int count, int which) {
  qsort(values, (size_t)count, sizeof *values, compare_doubles);
  return values[(count - 1) * which / 4];
}

int main(int argc, char **argv) {
  static char *prefill[kMostPackets];
  char sources[2][kLongestPath];
  char outputs[2][kLongestPath];
  const char *programs[2];
  int prefilled = 0;
  int count;
  int i;
  int k;
  int quiet;
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: paired_calls TEMPLATE SOURCES OUTPUTS A B [PREFILL]\n");
    return 2;
  }
  /* The calls run in the source folders: every path they are given is absolute. */
  for (k = 1; k < argc; ++k) {
    char *absolute = realpath(argv[k], NULL);
    if (absolute == NULL) fail(argv[k], strerror(errno));
    argv[k] = absolute;
  }
  programs[0] = argv[4];
  programs[1] = argv[5];
  count = read_names(argv[1], names, kMostPackets);
  if (count == 0) fail(argv[1], "no packets");
  if (argc == 7) prefilled = read_names(argv[6], prefill, kMostPackets);
  for (k = 0; k < 2; ++k) {
    path_of(sources[k], argv[2], k == 0 ? "a" : "b");
    path_of(outputs[k], argv[3], k == 0 ? "a" : "b");
    fill(sources[k], argv[1], names, count);
    fill(outputs[k], argc == 7 ? argv[6] : NULL, prefill, prefilled);
  }
  sync();
  /* The same order every time: a fixed-seed shuffle. */
  srand(20261221);
  for (i = count - 1; i > 0; --i) {
    const int j = rand() % (i + 1);
    char *kept = names[i];
    names[i] = names[j];
    names[j] = kept;
  }
  quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet < 0) fail("/dev/null", strerror(errno));
  for (i = 0; i < count; ++i) {
    const int first = i % 2;
    for (k = 0; k < 2; ++k) {
      const int which = (first + k) % 2;
      const double taken = one_call(programs[which], sources[which], outputs[which], names[i], quiet);
      (which == 0 ? times_a : times_b)[i] = taken;
    }
    ratios[i] = times_a[i] / times_b[i];
  }
  for (k = 0; k < 2; ++k) {
    if (read_names(sources[k], names, kMostPackets) != 0) fail(sources[k], "packets left behind");
  }
  printf("calls %d\nmedian_a_ms %.4f\nmedian_b_ms %.4f\nratio_median %.3f\nratio_q1 %.3f\n"
         "ratio_q3 %.3f\n",
         count, quartile(times_a, count, 2), quartile(times_b, count, 2),
         quartile(ratios, count, 2), quartile(ratios, count, 1), quartile(ratios, count, 3));
  return 0;
}
