// What a host provides for the run's log: the file the environment names (FERROW_LOG), opened to
// append, one write a line, and the time and process that start each line. Every call goes through
// the host's table of wrappers under FaultPoint::log, so a test can fail the log alone.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstddef>

namespace platform {
namespace host {

// The log's path as the console shows it, or null when FERROW_LOG is unset or empty.
const char* logPathShown();

// Opens the log to append, creating it when missing. 0, or the host error.
int openLog(int& file);

// Appends `length` bytes in one host write, so that lines of runs at once never mix within a
// line. 0, or the host error (the device's, for a write that took fewer bytes).
int appendToLog(int file, const char* bytes, std::size_t length);

// Writes "YYYY-MM-DD hh:mm:ss [PID] " (local time, this process) into `buffer` and returns its
// length; 0 when it does not fit.
std::size_t logStamp(char* buffer, std::size_t size);

// Closes the log; nothing depends on the answer, every line was written whole or reported.
void closeLog(int file);

}  // namespace host
}  // namespace platform
