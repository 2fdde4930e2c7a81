/* The floor of a packet move: a static C program that does only what the job needs and nothing
 * else, for bench/program_vs_mv.sh to measure the program against. Same arguments as the program
 * (OUTPUT ARCHIVE PACKET...); each packet, named as given, goes to OUTPUT under its upper-cased
 * name:
 *   - on one file system, one renameat2 that never replaces;
 *   - across file systems (EXDEV), a durable copy: a temporary created exclusively beside the
 *     destination, the bytes, fsync, a renameat2 that never replaces, fsync of the directory, and
 *     the unlink of the source.
 * No checks beyond those, no lines shown, no case-insensitive lookups. Exit 0 when every packet
 * moved, 2 otherwise. Not part of the product. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif

static int rename_noreplace(int from_dir, const char *from, int to_dir, const char *to) {
  return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE);
}

static int copy_durably(int out_dir, const char *source, const char *name) {
  char temporary[300];
  char block[65536];
  int in;
  int out;
  ssize_t got;
  snprintf(temporary, sizeof temporary, ".%s.floor", name);
  in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  out = openat(out_dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return -1;
  }
  while ((got = read(in, block, sizeof block)) > 0) {
    if (write(out, block, (size_t)got) != got) got = -1;
    if (got < 0) break;
  }
  close(in);
  if (got < 0 || fsync(out) != 0 || close(out) != 0 ||
      rename_noreplace(out_dir, temporary, out_dir, name) != 0) {
    unlinkat(out_dir, temporary, 0);
    return -1;
  }
  if (fsync(out_dir) != 0) return -1;
  return unlink(source);
}

int main(int argc, char **argv) {
  int status = 0;
  int out_dir;
  int i;
  if (argc < 4) return 1;
  out_dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out_dir < 0) return 2;
  for (i = 3; i < argc; ++i) {
    const char *base = strrchr(argv[i], '/');
    char name[256];
    size_t n;
    base = base != NULL ? base + 1 : argv[i];
    for (n = 0; base[n] != '\0' && n < sizeof name - 1; ++n) {
      name[n] = (base[n] >= 'a' && base[n] <= 'z') ? (char)(base[n] - 'a' + 'A') : base[n];
    }
    name[n] = '\0';
    if (rename_noreplace(AT_FDCWD, argv[i], out_dir, name) == 0) continue;
    if (errno != EXDEV || copy_durably(out_dir, argv[i], name) != 0) status = 2;
  }
  return status;
}
