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
constexpr int kFirstPacketArgument = 3;

bool isHelpRequest(const char* argument) {
  return argument[0] == '?' || (argument[0] == '/' && argument[1] == '?');
}

void upperCase(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// The output directory as the destinations are built from it.
struct OutputDirectory {
  char drive[platform::kMaxDrive] = {};
  char dir[platform::kMaxDir] = {};
};

// Takes the output path argument, a backslash appended. False when it is empty or would be cut.
bool readOutputDirectory(const char* argument, OutputDirectory& output) {
  const std::size_t length = std::strlen(argument);
  if (length == 0 || length > kMaxOutputArgument) return false;
  char path[platform::kMaxPath];
  std::memcpy(path, argument, length + 1);
  if (path[length - 1] != '\\') {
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

  CursorList sources(0, kMaxPackets);
  sources.setOrder(compareNoCase);
  const WorkingDirectory workingDirectory = readWorkingDirectoryParts();

  // Nothing is printed or moved before the whole command line has been checked for a help
  // request, so looking for one first changes nothing a caller sees.
  if (argc <= kFirstPacketArgument) showUsage();
  for (int position = 1; position < argc; ++position) {
    if (isHelpRequest(argv[position])) showUsage();
  }

  bool allMoved = true;
  OutputDirectory output;
  for (int position = 1; position < argc; ++position) {
    char* argument = argv[position];
    upperCase(argument);
    if (position == 1) {
      if (!readOutputDirectory(argument, output)) {
        platform::consolePrint(
            "Output path empty or too long: %s (at most 65 characters with the closing backslash, "
            "67 with a drive)\r\n\n",
            argument);
        return kExitNotAllMoved;
      }
      continue;
    }
    if (position < kFirstPacketArgument) continue;  // the archive name is never used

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
    platform::splitPath(sourcePath, nullptr, nullptr, name, ext);
    char destinationPath[platform::kMaxPath];
    if (!platform::mergePath(destinationPath, sizeof destinationPath, output.drive, output.dir,
                             name, ext)) {
      refusePacket(sourcePath, "destination path longer than 79 characters");
      allMoved = false;
      continue;
    }
    platform::consolePrint("Moving %s => %s\r\n", sourcePath, destinationPath);
    if (!movePacket(destinationPath, sourcePath)) allMoved = false;
  }
  return allMoved ? kExitAllMoved : kExitNotAllMoved;
}

}  // namespace ferrow
