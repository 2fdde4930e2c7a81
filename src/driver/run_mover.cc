#include "driver/run_mover.h"

#include <cstring>

#include "driver/screens.h"
#include "driver/source_path.h"
#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/files.h"
#include "platform/logged_console.h"
#include "platform/paths.h"
#include "platform/screen_texts.h"
#include "transfer/packet_run.h"
#include "transfer/pending_copy.h"

namespace ferrow {
namespace {

namespace texts = platform::texts;

constexpr std::uint16_t kMaxPackets = 65535;
constexpr std::size_t kMaxOutputArgument = 67;
constexpr int kOutputArgument = 1;
constexpr int kFirstPacketArgument = 3;

bool isHelpRequest(const char* argument) {
  return argument[0] == '?' || (argument[0] == '/' && argument[1] == '?');
}

bool asksForUsage(int argc, char** argv) {
  if (argc <= kFirstPacketArgument) return true;
  for (int position = 1; position < argc; ++position) {
    if (isHelpRequest(argv[position])) return true;
  }
  return false;
}

void upperCase(char* text) {
  for (; *text != '\0'; ++text) *text = platform::upperAscii(*text);
}

// The output directory as the destinations are built from it.
struct OutputDirectory {
  char drive[platform::kMaxDrive] = {};
  char dir[platform::kMaxDir] = {};
};

// Takes the output path argument; a backslash is appended unless a separator closes it already,
// so that the directory keeps the separators it was typed with and ends in exactly one. False when
// it is empty or would be cut.
bool readOutputDirectory(const char* argument, OutputDirectory& output) {
  const std::size_t length = std::strlen(argument);
  if (length == 0 || length > kMaxOutputArgument) return false;
  char path[kMaxOutputArgument + 2];
  std::memcpy(path, argument, length + 1);
  if (!platform::isDosSeparator(path[length - 1])) {
    path[length] = '\\';
    path[length + 1] = '\0';
  }
  unsigned cut = 0;
  platform::splitPath(path, output.drive, output.dir, nullptr, nullptr, &cut);
  return (cut & (platform::kDrive | platform::kDirectory)) == 0;
}

// Writes `text` upper-cased, as data: arguments and paths are shown as DOS shows them, and no byte
// of them acts as a control on the console.
void writeShown(const char* text) {
  char chunk[64];
  while (*text != '\0') {
    std::size_t used = 0;
    while (*text != '\0' && used < sizeof chunk - 1) chunk[used++] = *text++;
    chunk[used] = '\0';
    upperCase(chunk);
    platform::console().writeName(chunk, used);
  }
}

void refusePacket(const char* argument, const char* reason) {
  platform::consoleWrite(texts::kPacketRefusedStart);
  writeShown(argument);
  platform::consolePrint(texts::kPacketRefusedReasonFormat, reason);
}

}  // namespace

int runMover(int argc, char** argv) {
  showBanner();
  platform::console().setAttribute(kRunAttribute);

  // Nothing is printed or moved before the whole command line has been checked for a help
  // request, so looking for one first changes nothing a caller sees.
  if (asksForUsage(argc, argv)) {
    showUsage();
    return kExitUsage;
  }

  // From here on every line is also appended to the log, when the environment names one.
  platform::LoggedConsole logged;

  // Paths go to the host as they were typed, so that the file named is the one that moves; the
  // lines show them upper-cased, as DOS would, and the list keeps them in case-insensitive order.
  const char* const outputArgument = argv[kOutputArgument];
  OutputDirectory output;
  if (!readOutputDirectory(outputArgument, output)) {
    platform::consoleWrite(texts::kOutputRefusedStart);
    writeShown(outputArgument);
    platform::consoleWrite(texts::kOutputRefusedEnd);
    return kExitNotAllMoved;
  }
  char outputPath[platform::kMaxPath];
  mergeWholeParts(outputPath, output.drive, output.dir, "", "");
  // The output is asked once whether it can take a packet, so that a run into a missing or
  // read-only directory tries nothing; every packet's line still says why it was not moved.
  const int outputRefusal =
      platform::checkOutputDirectory(outputPath) ? platform::kNoError : platform::lastError();

  // The archive name between the output path and the packets is never used.
  CursorList sources(0, kMaxPackets);
  sources.setOrder(compareNoCase);
  const WorkingDirectory workingDirectory = readWorkingDirectoryParts();
  bool allMoved = true;
  for (int position = kFirstPacketArgument; position < argc; ++position) {
    const char* argument = argv[position];
    char sourcePath[platform::kMaxPath];
    const SourceRefusal refusal = qualifySourcePath(argument, workingDirectory, sourcePath);
    if (refusal != SourceRefusal::none) {
      refusePacket(argument, refusalText(refusal));
      allMoved = false;
    } else if (sources.insertSorted(sourcePath) == nullptr) {
      refusePacket(argument, sources.count() >= kMaxPackets ? texts::kTooManyPackets
                                                            : texts::kNoMemoryForPacket);
      allMoved = false;
    }
  }

  // Many packets are delivered a batch at a time; one packet is made durable on its own.
  PacketRun run(sources.count());
  sources.seek(0);
  char sourcePath[platform::kMaxPath];
  while (sources.next(sourcePath) != nullptr) {
    run.startPacket();
    char name[platform::kMaxFile];
    char ext[platform::kMaxExt];
    // The source was refused above unless its name and extension fit their buffers whole.
    platform::splitPath(sourcePath, nullptr, nullptr, name, ext);
    // A new file gets the spelling the line shows.
    upperCase(name);
    upperCase(ext);
    char destinationPath[platform::kMaxPath];
    mergeWholeParts(destinationPath, output.drive, output.dir, name, ext);
    platform::consoleWrite(texts::kMovingStart);
    writeShown(sourcePath);
    platform::consoleWrite(texts::kMovingArrow);
    writeShown(destinationPath);
    platform::consoleWrite(texts::kMovingEnd);
    if (outputRefusal != platform::kNoError) {
      platform::setLastError(outputRefusal);
      printErrorLine();
      allMoved = false;
      continue;
    }
    run.move(destinationPath, sourcePath);
  }
  if (!run.finish()) allMoved = false;
  return allMoved ? kExitAllMoved : kExitNotAllMoved;
}

}  // namespace ferrow
