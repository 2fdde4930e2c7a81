// The file services on Windows: a rename that never replaces and moves only regular files,
// deletion, existence under any spelling and the output directory's check, with the DOS error
// numbers the packet move acts on.
#include "platform/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/binary_stream.h"
#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/faults.h"
#include "tests/platform/win32/scratch_folder.h"
#include "transfer/packet_move.h"

namespace platform {
namespace {

using ferrow::testing::fileExists;
using ferrow::testing::namesIn;
using ferrow::testing::readFile;
using ferrow::testing::ScratchFolder;
using ferrow::testing::writeFile;

// The tests call the file services, mostly on paths inside a scratch folder, and then look at the
// disk with the test helpers to see what really happened. A service answers with a bool and leaves
// its reason in lastError(), so the tests set that number back to kNoError before a call whose
// number they check. Refusals are tables of cases run in a loop over the same files, which works
// because a refused call must leave those files as they were. Things that are no regular files go
// through one shared helper that tries the rename, the open and the copy, and the last test makes
// chosen host calls fail.
class FilesWin32Test : public ::testing::Test {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so no test builds its names
  // on an empty folder path.
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }

  ScratchFolder scratch;
};

TEST_F(FilesWin32Test, RenameMovesTheFileWithinTheDrive) {
  CreateDirectoryA((scratch / "IN").c_str(), nullptr);
  writeFile(scratch / "a.pkt", "packet");

  // The source is asked for in another case than it was written in, so the lookup must ignore case
  // while the new name keeps its own.
  ASSERT_TRUE(renameFile((scratch / "A.PKT").c_str(), (scratch / "IN\\00AB0001.PKT").c_str()));

  EXPECT_FALSE(fileExists(scratch / "a.pkt"));
  EXPECT_EQ("packet", readFile(scratch / "IN\\00AB0001.PKT"));
  EXPECT_EQ(std::vector<std::string>{"00AB0001.PKT"}, namesIn(scratch / "IN"))
      << "the new name is spelled as given";
}

TEST_F(FilesWin32Test, RenameRefusesWithTheNumbersTheMoveActsOn) {
  writeFile(scratch / "a.pkt", "source");
  writeFile(scratch / "taken.pkt", "taken");
  // The link gives one file two directory entries. A rename from A.PKT to ALIAS.PKT has two
  // different paths but a single file behind them, so comparing the paths would not reveal it.
  ASSERT_TRUE(
      CreateHardLinkA((scratch / "alias.pkt").c_str(), (scratch / "a.pkt").c_str(), nullptr));
  struct RefusalCase {
    const char* what;
    std::string source;
    std::string destination;
    int dosError;
  };
  // The cases share three files that are never made again, so each case relies on the ones before
  // it having changed nothing.
  const std::vector<RefusalCase> cases = {
      {"an existing destination", "A.PKT", "TAKEN.PKT", kPermissionDenied},
      {"an existing destination spelled otherwise", "A.PKT", "Taken.Pkt", kPermissionDenied},
      // The file system takes these for renames that change nothing; DOS refuses the name.
      {"the file onto itself", "A.PKT", "a.pkt", kPermissionDenied},
      {"the file onto another of its names", "A.PKT", "ALIAS.PKT", kPermissionDenied},
      {"a missing source", "GONE.PKT", "NEW.PKT", kNoSuchFile},
      {"a missing destination directory", "A.PKT", "NODIR\\NEW.PKT", kNoSuchFile},
      {"a wildcard", "*.PKT", "NEW.PKT", kNoSuchFile},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The first four cases expect the same number. Without this line, a refusal that set no number
    // would pass on the one left by the case before.
    setLastError(kNoError);
    EXPECT_FALSE(renameFile((scratch / c.source).c_str(), (scratch / c.destination).c_str()));
    EXPECT_EQ(c.dosError, lastError());
    EXPECT_EQ("source", readFile(scratch / "a.pkt"));
    EXPECT_EQ("source", readFile(scratch / "alias.pkt"));
    EXPECT_EQ("taken", readFile(scratch / "taken.pkt"));
    // NEW.PKT is the destination in the missing source and wildcard cases. The wildcard would
    // match three files here, and none of them may arrive under the new name.
    EXPECT_FALSE(fileExists(scratch / "new.pkt"));
  }
}

TEST_F(FilesWin32Test, RenameToAnotherDriveFailsWithNotSameDeviceEvenOntoAnExistingFile) {
  // D: has to be another volume than the scratch folder's, or the renames below would be ordinary
  // ones with other answers.
  FERROW_REQUIRE_SECOND_VOLUME();
  ScratchFolder onD("D:\\");
  ASSERT_FALSE(onD.path().empty());
  const std::string onC = scratch / "a.pkt";
  writeFile(onC, "source");
  writeFile(onD / "old.pkt", "taken");

  EXPECT_FALSE(renameFile(onC.c_str(), (onD / "NEW.PKT").c_str()));
  EXPECT_EQ(kNotSameDevice, lastError());
  // The first rename left the very number that the second must set by itself.
  setLastError(kNoError);
  // Within one drive a taken destination gives kPermissionDenied. Across drives the difference of
  // drives has to be reported instead, so the order of the checks inside the rename matters.
  EXPECT_FALSE(renameFile(onC.c_str(), (onD / "OLD.PKT").c_str()));
  EXPECT_EQ(kNotSameDevice, lastError()) << "so that the copy's road, which refuses it, is taken";

  EXPECT_EQ("source", readFile(onC));
  EXPECT_EQ("taken", readFile(onD / "old.pkt"));
  EXPECT_EQ(std::vector<std::string>{"old.pkt"}, namesIn(onD.path()));
}

// What stands where a packet is named but is not one, and whether it is still as it was.
struct SpecialFile {
  std::string what;
  std::string path;
  // Answers true while the thing is as it was made. It is called after the function that built it
  // has returned, so it must hold its own copies of what it needs.
  std::function<bool()> untouched;
};

// A directory, the NUL device and a named pipe: things any Windows makes.
std::vector<SpecialFile> devicesAndDirectories(const ScratchFolder& scratch,
                                               std::vector<HANDLE>& pipes) {
  // The directory carries a packet's extension, so its name alone does not give it away.
  CreateDirectoryA((scratch / "DIR.PKT").c_str(), nullptr);
  writeFile(scratch / "DIR.PKT\\inside", "kept");
  // One pipe instance for each open the roads below make of it.
  const std::string pipe = "\\\\.\\pipe\\ferrow-test-" + std::to_string(GetCurrentProcessId());
  for (int i = 0; i < 8; ++i) {
    // Outbound means that the server end writes, so a client can open the pipe for reading. The
    // handles go to the caller because the pipe exists only while an instance of it is open.
    pipes.push_back(CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                     PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
  }
  const std::string directory = scratch / "DIR.PKT";
  return {
      {"a directory", directory,
       [directory] {
         // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit (0x10) is set in it too.
         // Without the first comparison, a directory that had vanished would still pass the test
         // of that bit.
         const DWORD attributes = GetFileAttributesA(directory.c_str());
         return attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                readFile(directory + "\\inside") == "kept";
       }},
      {"the NUL device", scratch / "NUL", [] { return true; }},
      {"a named pipe", pipe, [] { return true; }},
  };
}

// Runs a packet through each road it can take, all of which must refuse it as no regular file
// without touching it or creating anything in the output.
void expectRefusedOnEveryRoad(const ScratchFolder& scratch, const SpecialFile& special) {
  SCOPED_TRACE(special.what);
  // The result is ignored because the helper runs several times in one scratch folder, and from
  // the second time on the directory is already there.
  CreateDirectoryA((scratch / "OUT").c_str(), nullptr);
  // This name is free, so a refusal can only be on account of the source.
  const std::string destination = scratch / "OUT\\X.PKT";

  // All three roads must give the same number, so it is cleared before each one; otherwise the
  // rename's answer could stand in for the others.
  setLastError(kNoError);
  EXPECT_FALSE(renameFile(special.path.c_str(), destination.c_str())) << "the rename";
  EXPECT_EQ(kNotRegularFile, lastError()) << "the rename";

  setLastError(kNoError);
  BinaryStream input;
  EXPECT_FALSE(input.openForReading(special.path.c_str())) << "the open to read";
  EXPECT_EQ(kNotRegularFile, lastError()) << "the open to read";
  EXPECT_FALSE(input.isOpen());

  setLastError(kNoError);
  // The copy takes the destination first, the reverse of renameFile.
  EXPECT_FALSE(ferrow::copyPacket(destination.c_str(), special.path.c_str())) << "the copy";
  EXPECT_EQ(kNotRegularFile, lastError()) << "the copy";

  EXPECT_TRUE(special.untouched());
  // This also catches a temporary left by the copy, and it means the next special file starts with
  // an empty output.
  EXPECT_TRUE(namesIn(scratch / "OUT").empty());
}

TEST_F(FilesWin32Test, DirectoriesAndDevicesAreNoPacketsOnAnyRoad) {
  std::vector<HANDLE> pipes;
  for (const SpecialFile& special : devicesAndDirectories(scratch, pipes)) {
    expectRefusedOnEveryRoad(scratch, special);
  }
  // The instances are closed after the loop, since closing them earlier would take the pipe away
  // before its turn.
  for (const HANDLE pipe : pipes) CloseHandle(pipe);
}

TEST_F(FilesWin32Test, SymbolicLinksAreNoPacketsOnAnyRoadNorFollowed) {
  writeFile(scratch / "target.pkt", "the target");
  CreateDirectoryA((scratch / "TARGETS").c_str(), nullptr);
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  struct Link {
    const char* what;
    const char* name;
    const char* target;
    DWORD flags;
  };
  // The targets are relative, so Windows resolves them from the folder the link is in. The
  // dangling link must be refused as no regular file and not as a missing one, which shows that
  // the link itself was examined.
  const std::vector<Link> links = {
      {"a link to a file", "FILE.PKT", "target.pkt", 0},
      {"a dangling link", "DANGLING.PKT", "gone.pkt", 0},
      {"a link to a directory", "DIRLINK.PKT", "TARGETS", SYMBOLIC_LINK_FLAG_DIRECTORY},
  };
  for (const Link& link : links) {
    const std::string path = scratch / link.name;
    CreateSymbolicLinkA(path.c_str(), link.target, link.flags | kUnprivileged);
    // This reads the attributes of the link and not of its target, so it answers for the dangling
    // link as well.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Wine answers success and makes nothing; Windows refuses a user without the privilege.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      // The skip returns from the whole test, so the checks of the targets at the end are not
      // reached either.
      GTEST_SKIP() << "this host makes no symbolic links for this user";
    }
    expectRefusedOnEveryRoad(scratch, {link.what, path, [path] {
                                         const DWORD now = GetFileAttributesA(path.c_str());
                                         return now != INVALID_FILE_ATTRIBUTES &&
                                                (now & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                                       }});
  }
  EXPECT_EQ("the target", readFile(scratch / "target.pkt"));
  EXPECT_EQ(std::vector<std::string>{}, namesIn(scratch / "TARGETS"));
}

TEST_F(FilesWin32Test, ExistsUnderAnySpellingAndAMissingDirectoryHoldsNothing) {
  writeFile(scratch / "a.pkt", "x");
  CreateDirectoryA((scratch / "DIR").c_str(), nullptr);
  struct ExistsCase {
    std::string path;
    bool exists;
  };
  const std::vector<ExistsCase> cases = {
      {"a.pkt", true},     {"A.PKT", true},         {"DIR", true},
      {"gone.pkt", false}, {"NODIR\\A.PKT", false}, {"*.PKT", false},
  };
  for (const ExistsCase& c : cases) {
    SCOPED_TRACE(c.path);
    setLastError(kNoError);
    // The answer starts out wrong on purpose: for a.pkt it is false before the call, so a service
    // that returned true without setting it would fail.
    bool exists = !c.exists;
    // The return value says whether the question could be answered, and the argument holds the
    // answer. A missing directory or a wildcard is therefore a plain no, without an error. The
    // qualifier is needed because the helper of the same name, brought in above, hides the
    // service.
    EXPECT_TRUE(platform::fileExists((scratch / c.path).c_str(), exists));
    EXPECT_EQ(c.exists, exists);
    EXPECT_EQ(kNoError, lastError());
  }
}

TEST_F(FilesWin32Test, TheOutputDirectoryMustBeADirectoryThatIsThere) {
  CreateDirectoryA((scratch / "OUT").c_str(), nullptr);
  writeFile(scratch / "file", "x");
  struct OutputCase {
    std::string path;
    bool accepted;
    int dosError;
  };
  // A missing last part and a missing parent give the same number, and a closing backslash must
  // not change the answer for a file or for a missing name.
  const std::vector<OutputCase> cases = {
      {scratch / "OUT", true, kNoError},
      {scratch / "out\\", true, kNoError},
      {"C:\\", true, kNoError},
      {scratch / "GONE", false, kNoSuchFile},
      {scratch / "GONE\\OUT", false, kNoSuchFile},
      {scratch / "FILE", false, kNotADirectory},
      // As the run passes it: with its closing backslash.
      {scratch / "FILE\\", false, kNotADirectory},
      {scratch / "GONE\\", false, kNoSuchFile},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.path);
    setLastError(kNoError);
    EXPECT_EQ(c.accepted, checkOutputDirectory(c.path.c_str()));
    EXPECT_EQ(c.dosError, lastError());
  }
  EXPECT_STREQ("Not a directory\n", errorText(kNotADirectory));
}

TEST_F(FilesWin32Test, EveryServiceFailsAtItsHostCallWithTheHostsError) {
  writeFile(scratch / "a.pkt", "source");
  CreateDirectoryA((scratch / "OUT").c_str(), nullptr);
  const std::string a = scratch / "a.pkt";
  const std::string b = scratch / "b.pkt";
  const std::string out = scratch / "OUT";
  bool exists = false;
  struct FaultCase {
    const char* what;
    FaultPoint point;
    // Counts the calls at that point alone. The rename opens the source first and the destination
    // second, so 2 lets the look at the source succeed.
    unsigned nth;
    DWORD hostError;
    int dosError;
    std::function<bool()> call;
  };
  const std::vector<FaultCase> cases = {
      {"rename: the look at the source", FaultPoint::open, 1, ERROR_ACCESS_DENIED,
       kPermissionDenied, [&] { return renameFile(a.c_str(), b.c_str()); }},
      {"rename: what the source is", FaultPoint::stat, 1, ERROR_NOT_READY, kDriveNotReady,
       [&] { return renameFile(a.c_str(), b.c_str()); }},
      {"rename: the look at the destination", FaultPoint::open, 2, ERROR_SHARING_VIOLATION,
       kPermissionDenied, [&] { return renameFile(a.c_str(), b.c_str()); }},
      {"rename: the move", FaultPoint::rename, 1, ERROR_NOT_SAME_DEVICE, kNotSameDevice,
       [&] { return renameFile(a.c_str(), b.c_str()); }},

      {"the delete of a packet read", FaultPoint::unlink, 1, ERROR_SHARING_VIOLATION,
       kPermissionDenied,
       [&] {
         // The open has to succeed for the delete to be reached. Were it to fail, the lambda would
         // also return false, but the fault at unlink would not have fired.
         BinaryStream input;
         return input.openForReading(a.c_str()) && input.removeOpenedFile();
       }},
      {"exists", FaultPoint::stat, 1, ERROR_NOT_READY, kDriveNotReady,
       [&] { return platform::fileExists(b.c_str(), exists); }},
      {"output directory: what it is", FaultPoint::stat, 1, ERROR_BAD_NETPATH, kNoSuchFile,
       [&] { return checkOutputDirectory(out.c_str()); }},
      {"output directory: whether files may be added", FaultPoint::open, 1, ERROR_WRITE_PROTECT,
       kReadOnlyFileSystem, [&] { return checkOutputDirectory(out.c_str()); }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    faults::reset();
    setLastError(kNoError);
    faults::failNth(c.point, c.nth, static_cast<int>(c.hostError));
    EXPECT_FALSE(c.call());
    // Shows that the refusal came from the planned failure and not from some other cause.
    EXPECT_TRUE(faults::fired());
    EXPECT_EQ(c.dosError, lastError());
    // The source and the free name b.pkt must survive each case, as the next one starts from them.
    EXPECT_EQ("source", readFile(a));
    EXPECT_FALSE(fileExists(b));
  }
  EXPECT_STREQ("Read-only file system\n", errorText(kReadOnlyFileSystem));
}

}  // namespace
}  // namespace platform
