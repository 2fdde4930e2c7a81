// What a stat() of a directory tells about its entries without reading them: the directory cache
// (host_path_posix.cc) keeps a listing only while the stamp shows the directory unchanged.
//
// Adding, removing or renaming an entry sets the directory's st_mtim and st_ctim to the current
// time; st_ctim cannot be set back by anyone, so even a tool that restores st_mtim afterwards
// shows. The size and link count change with many entry changes too (on tmpfs with every one),
// which catches some that the clock cannot. The clock can fail in one way: the host stamps files
// with a coarse clock, one that advances once a timer tick (up to 10 ms) or once a second on file
// systems that keep whole seconds, so two changes within one tick carry the same time. A listing
// read after the stat of a directory changed in the current tick can therefore miss a change made
// later in that tick without any later stamp showing it: the stamp is then not "settled".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace platform {

struct DirectoryStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};  // st_mtim
  timespec changed{};   // st_ctim
  nlink_t links = 0;
  off_t size = 0;
};

inline DirectoryStamp stampOf(const struct stat& status) {
  return DirectoryStamp{status.st_dev,   status.st_ino,   status.st_mtim,
                        status.st_ctim,  status.st_nlink, status.st_size};
}

inline bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when nothing the stamps record differs.
inline bool sameStamp(const DirectoryStamp& a, const DirectoryStamp& b) {
  return a.device == b.device && a.inode == b.inode && sameTime(a.modified, b.modified) &&
         sameTime(a.changed, b.changed) && a.links == b.links && a.size == b.size;
}

// True when `stamp`, taken at or after the clock read `takenAt` (CLOCK_REALTIME, the clock files
// are stamped with), shows a directory last changed at least one timestamp tick earlier: every
// later change then carries a later time, so a stamp taken afterwards differs from this one.
//
// One tick is taken as 20 ms, twice the longest timer tick, since the file clock lags the real one
// by up to a tick. A stamp whose times both hold whole seconds comes from a file system that may
// keep nothing finer (FAT keeps two), so it gets two seconds. A time ahead of `takenAt` (a clock
// set back, or a server's clock on a network file system) is never settled.
inline bool stampIsSettled(const DirectoryStamp& stamp, const timespec& takenAt) {
  const timespec& m = stamp.modified;
  const timespec& c = stamp.changed;
  const timespec& latest =
      (m.tv_sec != c.tv_sec ? m.tv_sec > c.tv_sec : m.tv_nsec > c.tv_nsec) ? m : c;
  const bool wholeSeconds = m.tv_nsec == 0 && c.tv_nsec == 0;
  constexpr long long kNanosecondsPerSecond = 1000000000;
  const long long tick = wholeSeconds ? 2 * kNanosecondsPerSecond : 20000000;
  const long long seconds = static_cast<long long>(takenAt.tv_sec) - latest.tv_sec;
  // Whole seconds first, so that no product can overflow whatever the times hold.
  if (seconds > 2) return true;
  if (seconds < 0) return false;
  return seconds * kNanosecondsPerSecond + (takenAt.tv_nsec - latest.tv_nsec) >= tick;
}

}  // namespace platform
