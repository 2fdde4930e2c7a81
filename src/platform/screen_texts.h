// Every text the program shows, on the console and in the log, in one place: the banner and the
// usage screen, the run's lines, the reasons a packet is refused, the error lines and the texts of
// the error numbers. The code that shows a text names it from here and only formats it.
//
// Program text is code page 437 with DOS line ends ("\r\n"); a line that closes a step is followed
// by an empty one ("\r\n\n"). A line that shows a path or a name has one text for each piece around
// it, in order: the name goes between them as data (Console::writeName). The tests compare these
// texts byte for byte, so a change here is a change every user and every log reader sees.
//
// No includes, so that every layer may use it. Not shown from here: the log's time stamp, which
// each host writes from its own clock (log_file.cc), and the escapes that stand for control bytes
// of a name (terminal_renderer.cc).
#pragma once

namespace platform {
namespace texts {

// ---- The two fixed screens (screens.cc) ---------------------------------------------------------

// On the banner and the usage screen, whatever name the program was started under.
inline constexpr char kProgramName[] = "Ferrow";

// The banner atop every run, in one piece (one write on a terminal); 0xE1 is code page 437's beta.
inline constexpr char kBannerFormat[] =
    "%s v.%u.%02u.\xE1%1X\r\nPacket mover for pointgate systems\r\n";

// The usage screen below the banner, for a short command line or a help request: its heading,
inline constexpr char kUsageHeading[] = "Usage:\r\n\n";
// the command line with the program's name,
inline constexpr char kUsageCommandFormat[] =
    "   %s <output_path> <archive_name> <xyz.PKT zyx.PKT ...>\r\n\n";
// and what each argument means.
inline constexpr char kUsageExplanation[] =
    "Where:\r\n\n"
    "   <output_path>  = The path that the packets should be\r\n"
    "                    moved TO.\r\n"
    "   <archive_name> = Should be inserted here by your tosser.\r\n"
    "                    This field is IGNORED!\r\n"
    "   <xyz.PKT ...>  = The names of the packet files to move.\r\n\n"
    "NOTE: Use in place of an archiver in your tosser, for the pointgate\r\n"
    "      systems. This way, your tosser will think it's building an\r\n"
    "      outbound archive, when in reality, it will just be moving the\r\n"
    "      raw packets to a place where Vortane can process them\r\n"
    "      locally.\r\n\n";

// ---- The run's lines (run_mover.cc) -------------------------------------------------------------

// Each packet's line as it is moved: "Moving SOURCE => DESTINATION", its error line below it.
inline constexpr char kMovingStart[] = "Moving ";
inline constexpr char kMovingArrow[] = " => ";  // between the source and the destination
inline constexpr char kMovingEnd[] = "\r\n";    // after the destination

// The only line of a run whose output path argument cannot be used, before the path,
inline constexpr char kOutputRefusedStart[] = "Output path empty or too long: ";
// and after it.
inline constexpr char kOutputRefusedEnd[] =
    " (at most 65 characters with the closing backslash, 67 with a drive)\r\n\n";

// A packet argument refused before anything moves, "Cannot move ARGUMENT: REASON": before it,
inline constexpr char kPacketRefusedStart[] = "Cannot move ";
// and after it, with one of the reasons below.
inline constexpr char kPacketRefusedReasonFormat[] = ": %s\r\n\n";

// Reasons on that line: the run's list of packets is full,
inline constexpr char kTooManyPackets[] = "more than 65535 packets";
// the list could not take one more for want of memory,
inline constexpr char kNoMemoryForPacket[] = "out of memory";
// and those of an argument that makes no usable source path (source_path.cc).
inline constexpr char kEmptyPath[] = "empty path";
inline constexpr char kPathTooLong[] = "path longer than 79 characters";
inline constexpr char kNameTooLong[] = "name longer than 8 characters or extension longer than 3";
inline constexpr char kNoWorkingDirectory[] =
    "working directory unreadable or too long to qualify a name";

// ---- A packet's error lines (pending_copy.cc) ---------------------------------------------------

// Below "Moving ..." of a packet that was not moved: the error number's text, with its line feed.
inline constexpr char kErrorLineFormat[] = "   %s\r\n";

// Below "Moving ..." of a packet copied whose source could not be deleted: it is in both places.
inline constexpr char kCopiedButKeptFormat[] = "   Copied, but the source stays: %s\r\n";

// ---- Lines of a run that stops or cannot start (main.cc, windows_main.cc) -----------------------

// The last line of a run whose memory ran out where no result could say so.
inline constexpr char kRunStoppedNoMemory[] = "Run stopped: Cannot allocate memory\r\n\n";
// The last line of a run stopped by any other failure that reached the end of main.
inline constexpr char kRunStoppedUnexpectedly[] = "Run stopped: an unexpected failure\r\n\n";
// The only line of a Windows run whose command line could not be taken over from UTF-16.
inline constexpr char kCommandLineTooLong[] = "Command line too long\r\n";

// ---- The log (logged_console.cc, log_file.cc) --------------------------------------------------

// The screen's line when the log cannot be used, "Cannot open the log PATH: REASON"; then no log.
inline constexpr char kLogRefusedStart[] = "Cannot ";
inline constexpr char kLogOpen[] = "open";              // the log could not be opened
inline constexpr char kLogWrite[] = "write";            // a line could not be appended to it
inline constexpr char kLogRefusedPath[] = " the log ";  // before its path
inline constexpr char kLogRefusedReason[] = ": ";   // before the error's text, its line feed cut
inline constexpr char kLogRefusedEnd[] = "\r\n\n";  // after it

// The log's path on that line on Windows when it is too long to show.
inline constexpr char kLogPathByVariable[] = "%FERROW_LOG%";

// Closes a line of the log that did not fit its buffer.
inline constexpr char kLogLineCut[] = " [line cut short]";

// ---- The console (console.cc) ------------------------------------------------------------------

// After the part of a long text that fit when the heap could not hold the whole: no silent cut.
inline constexpr char kTextCutShort[] = " [text cut short: out of memory]";

// ---- The texts of the error numbers (dos_error.cc) ----------------------------------------------
// Each ends in its own line feed, as the error line expects. The numbers are in dos_error.h.

inline constexpr char kNoErrorText[] = "No error\n";                      // 0
inline constexpr char kNoSuchFileText[] = "No such file or directory\n";  // 2
inline constexpr char kPermissionDeniedText[] = "Permission denied\n";    // 5
inline constexpr char kInvalidDriveText[] = "Invalid drive specified\n";  // 15
inline constexpr char kNotSameDeviceText[] = "Not same device\n";         // 17

// Our own numbers' texts, in number order from the first (kNoSpace, 18). The catch-all's entry is
// null: its text names the host error and is written when it is set (below).
inline constexpr const char* kOwnErrorTexts[] = {
    "No space left on device\n",                    // kNoSpace
    "Input/output error\n",                         // kInputOutput
    "File name too long\n",                         // kNameTooLong
    "Too many open files\n",                        // kTooManyOpenFiles
    "Too many open files in system\n",              // kTooManyOpenFilesInSystem
    "Cannot allocate memory\n",                     // kNoMemory
    "File too large\n",                             // kFileTooLarge
    "Disk quota exceeded\n",                        // kQuotaExceeded
    "Too many levels of symbolic links\n",          // kTooManyLinkLevels
    "Device or resource busy\n",                    // kBusy
    "Invalid argument\n",                           // kInvalidArgument
    "No such device or address\n",                  // kNoSuchDeviceOrAddress
    "Bad file descriptor\n",                        // kBadHandle
    "Interrupted system call\n",                    // kInterrupted
    "Resource temporarily unavailable\n",           // kTryAgain
    "No such device\n",                             // kNoSuchDevice
    "Bad address\n",                                // kBadAddress
    "Illegal seek\n",                               // kIllegalSeek
    "Broken pipe\n",                                // kBrokenPipe
    "Value too large for defined data type\n",      // kValueTooLarge
    "Too many links\n",                             // kTooManyLinks
    "Operation not supported\n",                    // kNotSupported
    "Stale file handle\n",                          // kStaleHandle
    "Function not implemented\n",                   // kNotImplemented
    "Numerical result out of range\n",              // kOutOfRange
    "Transport endpoint is not connected\n",        // kNotConnected
    nullptr,                                        // kUnlistedHostError
    "Drive not ready\n",                            // kDriveNotReady
    "Name has characters outside code page 437\n",  // kNotInCodePage
    "Not a regular file\n",                         // kNotRegularFile
    "Packet changed while it was moved\n",          // kChangedWhileMoved
    "Not a directory\n",                            // kNotADirectory
    "Read-only file system\n",                      // kReadOnlyFileSystem
};

// The catch-all's text before any host error is set; after, the host's own text for it,
inline constexpr char kUnlistedErrorText[] = "Unknown host error\n";
// or, where the host has none, this with the host's number.
inline constexpr char kUnlistedErrorNumberFormat[] = "Unknown host error %lld\n";
// The text of a number that is none of the above.
inline constexpr char kUnknownNumberText[] = "Unknown error number\n";

}  // namespace texts
}  // namespace platform
