// The POSIX host's table of system calls: every call the platform makes goes through one of these
// thin wrappers, which consults the fault switch (faults.h) first, so that the host code's own
// failure and clean-up paths run in tests. A wrapper fails as its call does: -1 (or null) with
// errno set. Wrappers of calls that a signal can interrupt before they did anything retry them;
// the others hand EINTR on.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/utsname.h>

#include <cstddef>

namespace platform {
namespace sys {

int openAt(int directory, const char* path, int flags, mode_t mode = 0);  // open
ssize_t read(int file, void* into, std::size_t size);                     // read
ssize_t write(int file, const void* bytes, std::size_t size);             // write
ssize_t consoleWrite(int file, const void* bytes, std::size_t size);      // consoleWrite
int fsync(int file);                                                      // sync
int startWriteBack(int file);  // sync_file_range(SYNC_FILE_RANGE_WRITE)        // sync
int syncFileSystem(int file);  // syncfs                                      // sync
int fileSystemType(int file, struct statfs& status);  // fstatfs                // stat
int close(int file);           // close
int renameNoReplace(int fromDirectory, const char* from, int toDirectory,  // rename
                    const char* to);
int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to);  // rename
int linkAt(int fromDirectory, const char* from, int toDirectory, const char* to);    // link
int unlinkAt(int directory, const char* name);                                       // unlink
int statAt(int directory, const char* path, struct stat& status, int flags);         // stat
int fstat(int file, struct stat& status);                                            // stat
int fileAttributes(int file, int& attributes);  // FS_IOC_GETFLAGS               // stat
long readDirectory(int directory, void* buffer, std::size_t size);  // getdents64 // readDirectory
int accessAt(int directory, const char* path, int mode);  // faccessat, AT_EACCESS // access
int changeMode(int file, mode_t mode);                  // fchmod               // permissions
int changeOwner(int file, uid_t owner, gid_t group);    // fchown               // permissions
int kernelRelease(struct utsname& names);               // uname                // stat
char* getcwd(char* buffer, std::size_t size);             // workingDirectory
ssize_t getRandom(void* buffer, std::size_t size);        // random
// The run's log: opened to append (created 0640 less the umask: it names the system's packets and
// directories, which its group may read and others need not), and one line appended.
int openLog(const char* path);                                  // log
ssize_t appendLog(int file, const void* bytes, std::size_t size);  // log

}  // namespace sys
}  // namespace platform
