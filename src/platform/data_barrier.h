// How copies on one file system are made durable before they take their names: what a power cut
// can undo differs from one file system to the next, and so does the cheapest sync that holds.
#pragma once

namespace platform {

enum class DataBarrier {
  none,        // a file system in memory (tmpfs, ramfs): a power cut empties it whatever is synced
  fileSystem,  // one sync of the whole file system writes back and reports every file's data: a
               // local block file system on a kernel known to report write-back errors to it
  eachFile,    // each copy's own sync: wherever a file-system sync may reach nothing or report
               // nothing (FUSE, NFS, SMB, 9p, any type not known to be sound), and for a lone copy
};

}  // namespace platform
