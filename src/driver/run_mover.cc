#include "driver/run_mover.h"

#include <cstring>

#include "driver/screens.h"
#include "driver/source_path.h"
#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "transfer/packet_move.h"

namespace ferrow {
namespace {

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
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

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
  if (!isSeparator(path[length - 1])) {
    path[length] = '\\';
    path[length + 1] = '\0';
  }
  unsigned cut = 0;
  platform::splitPath(path, output.drive, output.dir, nullptr, nullptr, &cut);
  return (cut & (platform::kDrive | platform::kDirectory)) == 0;
}

void refusePacket(const char* argument, const char* reason) {
  platform::consolePrint("Cannot move %s: %s\r\n\n", argument, reason);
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

  char* const outputArgument = argv[kOutputArgument];
  upperCase(outputArgument);
  OutputDirectory output;
  if (!readOutputDirectory(outputArgument, output)) {
    platform::consolePrint(
        "Output path empty or too long: %s (at most 65 characters with the closing backslash, "
        "67 with a drive)\r\n\n",
        outputArgument);
    return kExitNotAllMoved;
  }

  // The archive name between the output path and the packets is never used.
  CursorList sources(0, kMaxPackets);
  sources.setOrder(compareNoCase);
  const WorkingDirectory workingDirectory = readWorkingDirectoryParts();
  bool allMoved = true;
  for (int position = kFirstPacketArgument; position < argc; ++position) {
    char* argument = argv[position];
    upperCase(argument);
    char sourcePath[platform::kMaxPath];
    const SourceRefusal refusal = qualifySourcePath(argument, workingDirectory, sourcePath);
    if (refusal != SourceRefusal::none) {
      refusePacket(argument, refusalText(refusal));
      allMoved = false;
    } else if (sources.insertSorted(sourcePath) == nullptr) {
      refusePacket(argument,
                   sources.count() >= kMaxPackets ? "more than 65535 packets" : "out of memory");
      allMoved = false;
    }
  }

  sources.seek(0);
  char sourcePath[platform::kMaxPath];
  while (sources.next(sourcePath) != nullptr) {
    char name[platform::kMaxFile];
    char ext[platform::kMaxExt];
    // The source was refused above unless its name and extension fit their buffers whole.
    platform::splitPath(sourcePath, nullptr, nullptr, name, ext);
    char destinationPath[platform::kMaxPath];
    mergeWholeParts(destinationPath, output.drive, output.dir, name, ext);
    platform::consolePrint("Moving %s => %s\r\n", sourcePath, destinationPath);
    if (!movePacket(destinationPath, sourcePath)) allMoved = false;
  }
  return allMoved ? kExitAllMoved : kExitNotAllMoved;
}

}  // namespace ferrow
