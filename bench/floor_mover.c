/* The floor of a packet move: a static C program that does only what the job needs and nothing
 * else, for bench/program_vs_mv.sh to measure the program against. Same arguments as the program
 * (OUTPUT ARCHIVE PACKET...); each packet, named as given, goes to OUTPUT under its upper-cased
 * name:
 *   - on one file system, one renameat2 that never replaces;
 *   - across file systems (EXDEV), a durable copy: a temporary created exclusively beside the
 *     destination, the bytes, fsync, a renameat2 that never replaces, fsync of the directory, and
 *     the unlink of the source.
 * No checks beyond those, no lines shown, no case-insensitive lookups. Exit 0 when every packet
 * moved, 2 otherwise. Not part of the product.
 *
 * Built with FLOOR_ASKS_EVERY_SPELLING (floor_mover_spellings), it also refuses a name that exists
 * under another spelling, the one check of the program's that costs more than a few calls, made
 * the cheapest way the program knows: before a rename into an output folder of one block (its
 * size when opened) the folder's names are read, otherwise every spelling of the name is asked
 * for (a stat each); a copy asks for every spelling before it starts and again before its rename,
 * when the kernel remembers those names as absent. That is the least any mover that keeps the
 * check can do. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif

static int rename_noreplace(int from_dir, const char *from, int to_dir, const char *to) {
  return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE);
}

#ifdef FLOOR_ASKS_EVERY_SPELLING
#include <dirent.h>
#include <strings.h>

static int is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/* 1 when NAME exists in DIR under some spelling of its letters, 0 when not, -1 on an error. */
static int any_spelling_by_stats(int dir, const char *name) {
  char spelling[256];
  size_t at[64];
  size_t letters = 0;
  size_t i;
  unsigned long mask;
  struct stat status;
  for (i = 0; name[i] != '\0' && i < sizeof spelling - 1; ++i) {
    spelling[i] = name[i];
    if (is_letter(name[i]) && letters < 16) at[letters++] = i;
  }
  spelling[i] = '\0';
  for (mask = 0; mask < (1ul << letters); ++mask) {
    size_t k;
    for (k = 0; k < letters; ++k) {
      const char c = name[at[k]];
      spelling[at[k]] = (char)(((mask >> k) & 1) ? (c & ~0x20) : (c | 0x20));
    }
    if (fstatat(dir, spelling, &status, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    if (errno != ENOENT) return -1;
  }
  return 0;
}

static int any_spelling_by_reading(int dir, const char *name) {
  char names[8192];
  long got;
  int found = 0;
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return -1;
  while (!found && (got = syscall(SYS_getdents64, listing, names, sizeof names)) > 0) {
    long at = 0;
    while (at < got) {
      const struct dirent64 *entry = (const struct dirent64 *)(names + at);
      if (strcasecmp(entry->d_name, name) == 0) found = 1;
      at += entry->d_reclen;
    }
  }
  close(listing);
  return found ? 1 : got < 0 ? -1 : 0;
}

static off_t out_dir_size;

/* Whether NAME must be refused in DIR before a rename (COPY 0) or a copy's (COPY 1). */
static int refused(int dir, const char *name, int copy) {
  size_t letters = 0;
  size_t i;
  for (i = 0; name[i] != '\0'; ++i) letters += (size_t)is_letter(name[i]);
  if (!copy && letters >= 3 && out_dir_size <= 4096) return any_spelling_by_reading(dir, name) != 0;
  return any_spelling_by_stats(dir, name) != 0;
}
#else
static int refused(int dir, const char *name, int copy) {
  (void)dir;
  (void)name;
  (void)copy;
  return 0;
}
#endif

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
  if (got < 0 || fsync(out) != 0 || close(out) != 0 || refused(out_dir, name, 1) ||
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
#ifdef FLOOR_ASKS_EVERY_SPELLING
  struct stat out_status;
  if (fstat(out_dir, &out_status) != 0) return 2;
  out_dir_size = out_status.st_size;
#endif
  for (i = 3; i < argc; ++i) {
    const char *base = strrchr(argv[i], '/');
    char name[256];
    size_t n;
    base = base != NULL ? base + 1 : argv[i];
    for (n = 0; base[n] != '\0' && n < sizeof name - 1; ++n) {
      name[n] = (base[n] >= 'a' && base[n] <= 'z') ? (char)(base[n] - 'a' + 'A') : base[n];
    }
    name[n] = '\0';
#ifdef FLOOR_ASKS_EVERY_SPELLING
    {
      /* Another file system means a copy, which asks again before its rename. */
      struct stat source;
      if (fstatat(AT_FDCWD, argv[i], &source, AT_SYMLINK_NOFOLLOW) != 0 ||
          refused(out_dir, name, source.st_dev != out_status.st_dev)) {
        status = 2;
        continue;
      }
    }
#endif
    if (rename_noreplace(AT_FDCWD, argv[i], out_dir, name) == 0) continue;
    if (errno != EXDEV || copy_durably(out_dir, argv[i], name) != 0) status = 2;
  }
  return status;
}
