#include "driver/run_mover.h"

#include <cstring>

#include "driver/screens.h"
#include "driver/source_path.h"
#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/packet_run.h"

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
  platform::consoleWrite("Cannot move ");
  writeShown(argument);
  platform::consolePrint(": %s\r\n\n", reason);
}

// The path a line shows for a packet kept as `path`: upper-cased, as the arguments are, except for
// the working directory that qualified a bare name, which is shown as the host spells it.
void writeSourceShown(const char* path, const char* workingDirectory) {
  const std::size_t prefix = std::strlen(workingDirectory);
  const bool qualified = prefix > 0 && std::strncmp(path, workingDirectory, prefix) == 0 &&
                         std::strpbrk(path + prefix, "\\/") == nullptr;
  if (qualified) {
    platform::consoleWriteName(workingDirectory);
    path += prefix;
  }
  writeShown(path);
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

  // Paths go to the host as they were typed, so that the file named is the one that moves; the
  // lines show them upper-cased, as DOS would, and the list keeps them in case-insensitive order.
  const char* const outputArgument = argv[kOutputArgument];
  OutputDirectory output;
  if (!readOutputDirectory(outputArgument, output)) {
    platform::consoleWrite("Output path empty or too long: ");
    writeShown(outputArgument);
    platform::consoleWrite(
        " (at most 65 characters with the closing backslash, 67 with a drive)\r\n\n");
    return kExitNotAllMoved;
  }
  char outputPath[platform::kMaxPath];
  mergeWholeParts(outputPath, output.drive, output.dir, "", "");
  // An output that cannot take a packet says so once, rather than once a packet.
  if (!platform::checkOutputDirectory(outputPath)) {
    const char* reason = platform::errorText(platform::lastError());
    platform::consoleWrite("Cannot move into ");
    writeShown(outputArgument);
    platform::consolePrint(": %.*s\r\n\n", static_cast<int>(std::strcspn(reason, "\n")), reason);
    return kExitNotAllMoved;
  }

  // The archive name between the output path and the packets is never used.
  CursorList sources(0, kMaxPackets);
  sources.setOrder(compareNoCase);
  const WorkingDirectory workingDirectory = readWorkingDirectoryParts();
  char workingPrefix[platform::kMaxPath] = "";
  if (workingDirectory.usable) {
    mergeWholeParts(workingPrefix, workingDirectory.drive, workingDirectory.dir, "", "");
  }
  bool allMoved = true;
  for (int position = kFirstPacketArgument; position < argc; ++position) {
    const char* argument = argv[position];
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
    platform::consoleWrite("Moving ");
    writeSourceShown(sourcePath, workingPrefix);
    platform::consoleWrite(" => ");
    writeShown(destinationPath);
    platform::consoleWrite("\r\n");
    run.move(destinationPath, sourcePath);
  }
  if (!run.finish()) allMoved = false;
  return allMoved ? kExitAllMoved : kExitNotAllMoved;
}

}  // namespace ferrow
