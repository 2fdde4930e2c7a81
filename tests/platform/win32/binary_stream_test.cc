// Binary streams on Windows handles: bytes unchanged (no text mode), the three conditions the copy
// tests, a packet known from its open to its delete, and the copy's temporary that takes its final
// name only whole and never in place of another file.
#include "platform/binary_stream.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/faults.h"
#include "platform/temporary_suffix.h"
#include "tests/platform/win32/scratch_folder.h"

namespace platform {
namespace {

using ferrow::testing::fileExists;
using ferrow::testing::namesIn;
using ferrow::testing::readFile;
using ferrow::testing::ScratchFolder;
using ferrow::testing::touchTimes;
using ferrow::testing::writeFile;

constexpr std::size_t kBlock = 1024;

// Every byte value, the text-mode traps CR, LF and Ctrl-Z among them, over `size` bytes.
std::string everyByte(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// Reads the stream to its end or its first failure, in blocks.
std::string readAll(BinaryStream& input) {
  std::string bytes;
  char block[kBlock];
  while (!input.failed()) bytes.append(block, input.read(block, sizeof block));
  return bytes;
}

class BinaryStreamWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }
  void TearDown() override { setTemporaryRandomSource(nullptr); }

  // Copies `from` to `to` as the packet move does: 1024-byte buffers and blocks, the copy's
  // temporary published under `to` once whole.
  void copyThrough(const std::string& from, const std::string& to) {
    char inputBuffer[kBlock];
    char outputBuffer[kBlock];
    char block[kBlock];
    BinaryStream input;
    BinaryStream output;
    input.setBuffer(inputBuffer, sizeof inputBuffer);
    output.setBuffer(outputBuffer, sizeof outputBuffer);
    ASSERT_TRUE(input.openForReading(from.c_str()));
    ASSERT_TRUE(output.openForWritingNew(to.c_str()));
    for (;;) {
      const std::size_t delivered = input.read(block, sizeof block);
      output.write(block, delivered);
      if (input.atEnd() || input.hardError() || output.hardError()) break;
    }
    EXPECT_FALSE(input.hardError());
    EXPECT_FALSE(output.hardError());
    EXPECT_TRUE(input.close());
    EXPECT_TRUE(publishWhole(output));
    EXPECT_TRUE(output.close());
  }

  // A copy's steps up to its name: every byte handed over, the data barrier, the name.
  static bool publishWhole(BinaryStream& output) {
    return output.finishWriting() && output.syncData() && output.publish();
  }

  // The hidden names in the scratch folder that begin as the temporaries of `name` do.
  std::vector<std::string> temporariesOf(const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& entry : namesIn(scratch.path())) {
      if (entry.rfind("." + name + ".", 0) == 0) found.push_back(entry);
    }
    return found;
  }

  ScratchFolder scratch;
};

TEST_F(BinaryStreamWin32Test, BytesPassUnchangedWhateverTheSize) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                                 3 * kBlock + 17, 70 * kBlock}) {
    SCOPED_TRACE(size);
    const std::string contents = everyByte(size);
    writeFile(scratch / "in.pkt", contents);
    copyThrough(scratch / "IN.PKT", scratch / "OUT.PKT");
    EXPECT_EQ(contents, readFile(scratch / "out.pkt"));
    ASSERT_TRUE(DeleteFileA((scratch / "out.pkt").c_str()));  // the next copy takes the name
  }
}

TEST_F(BinaryStreamWin32Test, TheEndOfTheFileIsAShortReadNotAHardError) {
  writeFile(scratch / "in.pkt", "abc");
  BinaryStream input;  // unbuffered: each read is the host's own
  ASSERT_TRUE(input.openForReading((scratch / "in.pkt").c_str()));
  char block[8];
  EXPECT_EQ(3u, input.read(block, sizeof block));
  EXPECT_TRUE(input.atEnd());
  EXPECT_TRUE(input.failed());
  EXPECT_FALSE(input.hardError());
  EXPECT_EQ(0u, input.read(block, sizeof block));
  EXPECT_TRUE(input.close());
  EXPECT_FALSE(input.isOpen());
}

// The refusals of a copy's open are TheCopysTemporaryIsRefusedWhereItCannotGo's.
TEST_F(BinaryStreamWin32Test, OpeningFailsWithTheNumbersDosGives) {
  CreateDirectoryA((scratch / "DIR").c_str(), nullptr);
  struct OpenCase {
    const char* what;
    std::string path;
    int dosError;
  };
  const std::vector<OpenCase> cases = {
      {"a missing file", "GONE.PKT", kNoSuchFile},
      {"a missing directory", "NODIR\\A.PKT", kNoSuchFile},
      {"a directory read as a packet", "DIR", kNotRegularFile},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryStream stream;
    const std::string path = scratch / c.path;
    EXPECT_FALSE(stream.openForReading(path.c_str()));
    EXPECT_TRUE(stream.failed());
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(c.dosError, lastError());
  }
}

TEST_F(BinaryStreamWin32Test, ARefusedWriteLeavesTheStreamFailedWithItsCause) {
  char buffer[kBlock];
  BinaryStream output;
  output.setBuffer(buffer, sizeof buffer);
  ASSERT_TRUE(output.openForWritingNew((scratch / "out.pkt").c_str()));
  faults::failNth(FaultPoint::write, 1, ERROR_DISK_FULL);

  const std::string block = everyByte(kBlock);
  output.write(block.data(), block.size());  // fills the buffer
  EXPECT_FALSE(output.hardError());
  output.write(block.data(), block.size());  // spills it: refused
  EXPECT_TRUE(output.hardError());
  EXPECT_EQ(kNoSpace, lastError());
  EXPECT_STREQ("No space left on device\n", errorText(lastError()));

  setLastError(kNoError);
  EXPECT_FALSE(output.flush()) << "a failed file is never passed off as complete";
  EXPECT_EQ(kNoSpace, lastError());
  EXPECT_FALSE(output.close());
}

TEST_F(BinaryStreamWin32Test, ARefusedReadOrCloseIsAHardError) {
  writeFile(scratch / "in.pkt", everyByte(3 * kBlock));
  struct FaultCase {
    FaultPoint point;
    std::function<bool(BinaryStream&)> call;
  };
  const std::vector<FaultCase> cases = {
      {FaultPoint::read,
       [](BinaryStream& s) {
         char block[kBlock];
         s.read(block, sizeof block);
         return !s.hardError();
       }},
      {FaultPoint::close, [](BinaryStream& s) { return s.close(); }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    faults::reset();
    BinaryStream input;
    ASSERT_TRUE(input.openForReading((scratch / "in.pkt").c_str()));
    faults::failNth(c.point, 1, ERROR_READ_FAULT);
    EXPECT_FALSE(c.call(input));
    EXPECT_TRUE(input.hardError());
    EXPECT_EQ(kInputOutput, lastError());
    input.close();
  }
}

// ---- The copy's temporary ----------------------------------------------------------------------

TEST_F(BinaryStreamWin32Test, TheCopyGrowsUnderAFreshHiddenNameAndTakesItsNameOnlyWhenPublished) {
  const std::string destination = scratch / "00AB0001.PKT";
  const std::string contents = everyByte(5 * kBlock + 3);
  char buffer[kBlock];
  BinaryStream a;
  BinaryStream b;
  a.setBuffer(buffer, sizeof buffer);
  ASSERT_TRUE(a.openForWritingNew(destination.c_str()));
  ASSERT_TRUE(b.openForWritingNew(destination.c_str()));
  a.write(contents.data(), contents.size());
  ASSERT_TRUE(a.flush());

  const std::vector<std::string> temporaries = temporariesOf("00AB0001.PKT");
  ASSERT_EQ(2u, temporaries.size()) << "never the same file twice";
  for (const std::string& name : temporaries) {
    EXPECT_EQ(std::string(".00AB0001.PKT.").size() + kTemporarySuffixLength, name.size()) << name;
  }
  EXPECT_FALSE(fileExists(destination)) << "no packet under its name before it is whole";

  ASSERT_TRUE(publishWhole(a));
  EXPECT_TRUE(a.published());
  EXPECT_TRUE(a.syncPublishedName());
  EXPECT_TRUE(a.close());
  EXPECT_EQ(contents, readFile(destination));
  b.discard();
  EXPECT_EQ(std::vector<std::string>{"00AB0001.PKT"}, namesIn(scratch.path()));
}

TEST_F(BinaryStreamWin32Test, TheTemporaryIsHiddenByItsAttributeAndThePublishedCopyIsNot) {
  const std::string destination = scratch / "00AB0006.PKT";
  BinaryStream output;
  ASSERT_TRUE(output.openForWritingNew(destination.c_str()));
  output.write("whole", 5);
  const std::vector<std::string> temporaries = temporariesOf("00AB0006.PKT");
  ASSERT_EQ(1u, temporaries.size());
  // The attribute is the file's own, not one its leading dot lends it (as Wine lends it): it stays
  // under a name without the dot. The temporary is shared for deleting, so it may be renamed open.
  const std::string temporary = scratch / temporaries[0];
  const std::string undotted = scratch / "UNDOTTED";
  ASSERT_TRUE(MoveFileA(temporary.c_str(), undotted.c_str()));
  const DWORD hidden = GetFileAttributesA(undotted.c_str());
  ASSERT_TRUE(MoveFileA(undotted.c_str(), temporary.c_str()));
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, hidden);
  EXPECT_NE(0u, hidden & FILE_ATTRIBUTE_HIDDEN);

  ASSERT_TRUE(publishWhole(output));
  EXPECT_TRUE(output.close());
  const DWORD shown = GetFileAttributesA(destination.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, shown);
  EXPECT_EQ(0u, shown & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ("whole", readFile(destination));
}

TEST_F(BinaryStreamWin32Test, PublishingNeverReplacesAFileThatAppearedUnderTheName) {
  for (const char* spelling : {"00AB0002.PKT", "00ab0002.pkt"}) {
    SCOPED_TRACE(spelling);
    BinaryStream output;
    ASSERT_TRUE(output.openForWritingNew((scratch / "00AB0002.PKT").c_str()));
    output.write("the copy", 8);
    // Another packet takes the name while the copy is written.
    writeFile(scratch / spelling, "the other packet");
    setLastError(kNoError);

    EXPECT_FALSE(publishWhole(output));
    EXPECT_EQ(kPermissionDenied, lastError());
    EXPECT_FALSE(output.published());
    EXPECT_EQ("the other packet", readFile(scratch / "00AB0002.PKT"));
    EXPECT_EQ(std::vector<std::string>{spelling}, namesIn(scratch.path()))
        << "the temporary is gone and no second spelling appeared";
    DeleteFileA((scratch / spelling).c_str());
  }
}

// Each step before the name can fail: the copy is then gone, and the line names the cause.
TEST_F(BinaryStreamWin32Test, ADeliveryThatFailsBeforeTheNameAtAnyHostCallLeavesNothing) {
  struct FaultCase {
    FaultPoint point;
    unsigned nth;
    DWORD hostError;
    int dosError;
  };
  const std::vector<FaultCase> cases = {
      {FaultPoint::write, 1, ERROR_DISK_FULL, kNoSpace},       // the last piece, handed over
      {FaultPoint::sync, 1, ERROR_WRITE_FAULT, kInputOutput},  // FlushFileBuffers
      {FaultPoint::stat, 1, ERROR_ACCESS_DENIED, kPermissionDenied},   // the attributes read
      {FaultPoint::write, 2, ERROR_ACCESS_DENIED, kPermissionDenied},  // the hidden one cleared
      {FaultPoint::close, 1, ERROR_WRITE_FAULT, kInputOutput},  // before the move, by name
      {FaultPoint::rename, 1, ERROR_ACCESS_DENIED, kPermissionDenied},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point) * 10 + static_cast<int>(c.nth));
    faults::reset();
    char buffer[kBlock];
    BinaryStream output;
    output.setBuffer(buffer, sizeof buffer);
    ASSERT_TRUE(output.openForWritingNew((scratch / "00AB0003.PKT").c_str()));
    output.write("pending", 7);
    faults::failNth(c.point, c.nth, static_cast<int>(c.hostError));
    EXPECT_FALSE(publishWhole(output));
    output.discard();
    EXPECT_TRUE(faults::fired());
    EXPECT_EQ(c.dosError, lastError()) << "the cause, not the clean-up";
    EXPECT_FALSE(output.published());
    EXPECT_TRUE(namesIn(scratch.path()).empty()) << "neither the packet nor its temporary";
  }
}

TEST_F(BinaryStreamWin32Test, ATemporaryThatWillNotGoStaysUnderItsHiddenNameOnly) {
  BinaryStream output;
  ASSERT_TRUE(output.openForWritingNew((scratch / "00AB0004.PKT").c_str()));
  faults::failNth(FaultPoint::rename, 1, ERROR_DISK_FULL);
  faults::failNth(FaultPoint::unlink, 1, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(publishWhole(output));
  EXPECT_EQ(kNoSpace, lastError()) << "the cause, not the failed clean-up";
  EXPECT_EQ(1u, temporariesOf("00AB0004.PKT").size());
  EXPECT_FALSE(fileExists(scratch / "00AB0004.PKT"));
}

// Random bytes that count up from `next`, one suffix after another.
unsigned char nextRandom = 0;
void countingRandom(unsigned char (&random)[kTemporarySuffixLength]) {
  std::memset(random, nextRandom++, sizeof random);
}

std::string suffixFrom(unsigned char value) {
  unsigned char random[kTemporarySuffixLength];
  std::memset(random, value, sizeof random);
  char suffix[kTemporarySuffixLength + 1];
  makeTemporarySuffix(random, suffix);
  return suffix;
}

TEST_F(BinaryStreamWin32Test, ATakenTemporaryNameIsSomeoneElsesFileAndNeverOpened) {
  setTemporaryRandomSource(countingRandom);
  const std::string taken = scratch / (".00AB0005.PKT." + suffixFrom(0));
  writeFile(taken, "another run's copy");

  nextRandom = 0;
  BinaryStream output;
  ASSERT_TRUE(output.openForWritingNew((scratch / "00AB0005.PKT").c_str()));
  output.write("mine", 4);
  ASSERT_TRUE(publishWhole(output));
  EXPECT_TRUE(output.close());
  EXPECT_EQ("another run's copy", readFile(taken));
  EXPECT_EQ("mine", readFile(scratch / "00AB0005.PKT"));

  // Every name it tries taken: refused, nothing opened.
  for (unsigned char value = 0; value < 16; ++value) {
    writeFile(scratch / (".00AB0006.PKT." + suffixFrom(value)), "taken");
  }
  nextRandom = 0;
  BinaryStream refused;
  EXPECT_FALSE(refused.openForWritingNew((scratch / "00AB0006.PKT").c_str()));
  EXPECT_EQ(kPermissionDenied, lastError());
  EXPECT_EQ(16u, temporariesOf("00AB0006.PKT").size());
  for (unsigned char value = 0; value < 16; ++value) {
    EXPECT_EQ("taken", readFile(scratch / (".00AB0006.PKT." + suffixFrom(value))));
  }
}

TEST_F(BinaryStreamWin32Test, TheCopysTemporaryIsRefusedWhereItCannotGo) {
  struct RefusalCase {
    const char* what;
    std::string destination;
    std::function<void()> arrange;
    int dosError;
  };
  const std::vector<RefusalCase> cases = {
      {"a missing directory", scratch / "NODIR\\A.PKT", [] {}, kNoSuchFile},
      {"a directory, not a file name", scratch.path() + "\\", [] {}, kPermissionDenied},
      {"no random bytes", scratch / "A.PKT",
       [] { faults::failNth(FaultPoint::random, 1, ERROR_GEN_FAILURE); }, kInputOutput},
      {"a refused create", scratch / "A.PKT",
       [] { faults::failNth(FaultPoint::open, 1, ERROR_WRITE_PROTECT); }, kReadOnlyFileSystem},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    faults::reset();
    c.arrange();
    BinaryStream output;
    EXPECT_FALSE(output.openForWritingNew(c.destination.c_str()));
    EXPECT_EQ(c.dosError, lastError());
    EXPECT_FALSE(output.isOpen());
    EXPECT_TRUE(namesIn(scratch.path()).empty());
  }
}

// ---- A packet read, from its open to its delete
// --------------------------------------------------

TEST_F(BinaryStreamWin32Test, APacketIsUnchangedOnlyWhenReadWholeAndUntouched) {
  // Larger than the stream's own buffer, so that the first block leaves most of it unread.
  writeFile(scratch / "in.pkt", everyByte(100 * kBlock));
  char buffer[kBlock];
  char block[kBlock];
  BinaryStream input;
  input.setBuffer(buffer, sizeof buffer);
  ASSERT_TRUE(input.openForReading((scratch / "in.pkt").c_str()));
  input.read(block, sizeof block);
  EXPECT_FALSE(input.unchangedSinceOpened()) << "a part read is not the packet";
  EXPECT_EQ(kChangedWhileMoved, lastError());
  readAll(input);
  EXPECT_TRUE(input.unchangedSinceOpened());
  EXPECT_TRUE(input.close());
}

// Ways in which the packet can change while it is read, each done just before the stream's second
// host read.
struct Change {
  const char* what;
  std::function<void(const std::string& path)> make;
  bool nameStillNamesIt;  // the path names the file that was opened
};

std::vector<Change> changesDuringTheRead() {
  return {
      {"its times touched", [](const std::string& path) { ASSERT_TRUE(touchTimes(path)); }, true},
      {"replaced under its name",
       [](const std::string& path) {
         ASSERT_TRUE(MoveFileA(path.c_str(), (path + ".old").c_str()));
         writeFile(path, everyByte(3 * kBlock));  // the same bytes: only the file differs
       },
       false},
      {"renamed away",
       [](const std::string& path) {
         ASSERT_TRUE(MoveFileA(path.c_str(), (path + ".old").c_str()));
       },
       false},
  };
}

TEST_F(BinaryStreamWin32Test, APacketChangedDuringTheReadIsSeenAndNeverDeleted) {
  const std::string path = scratch / "in.pkt";
  // Also where the file system keeps no change time (a rename then changes nothing of the file
  // opened): the query for it, the third look at the file when it is opened, is refused as such a
  // file system refuses it.
  for (const bool changeTimes : {true, false}) {
    for (const Change& change : changesDuringTheRead()) {
      SCOPED_TRACE(std::string(change.what) + (changeTimes ? "" : ", without change times"));
      faults::reset();
      DeleteFileA((path + ".old").c_str());
      writeFile(path, everyByte(3 * kBlock));
      char buffer[kBlock];
      BinaryStream input;
      input.setBuffer(buffer, sizeof buffer);
      if (!changeTimes) faults::failNth(FaultPoint::stat, 3, ERROR_NOT_SUPPORTED);
      ASSERT_TRUE(input.openForReading(path.c_str()));
      ASSERT_EQ(!changeTimes, faults::fired());
      faults::beforeNth(FaultPoint::read, 2, [&] { change.make(path); });
      readAll(input);
      setLastError(kNoError);
      EXPECT_FALSE(input.unchangedSinceOpened());
      EXPECT_EQ(kChangedWhileMoved, lastError());
      EXPECT_TRUE(input.close());
      // The delete takes only the file opened, and only as it was opened: a file now under its
      // name stays, and so does the one opened, changed.
      const bool namesNothing = !fileExists(path);
      setLastError(kNoError);
      EXPECT_EQ(namesNothing, input.removeOpenedFile());
      EXPECT_EQ(namesNothing ? int{kNoError} : int{kChangedWhileMoved}, lastError());
      EXPECT_EQ(!namesNothing, fileExists(path));
      if (!change.nameStillNamesIt) {
        EXPECT_EQ(everyByte(3 * kBlock), readFile(path + ".old")) << "the packet opened is kept";
      }
    }
  }
}

TEST_F(BinaryStreamWin32Test, NoOtherProcessWritesThePacketWhileItIsRead) {
  const std::string path = scratch / "in.pkt";
  const std::string contents = everyByte(3 * kBlock);
  writeFile(path, contents);
  char buffer[kBlock];
  BinaryStream input;
  input.setBuffer(buffer, sizeof buffer);
  ASSERT_TRUE(input.openForReading(path.c_str()));
  DWORD writerError = ERROR_SUCCESS;
  faults::beforeNth(FaultPoint::read, 2, [&] {
    const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    writerError = writer == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  });
  EXPECT_EQ(contents, readAll(input));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), writerError);
  EXPECT_TRUE(input.unchangedSinceOpened());
}

TEST_F(BinaryStreamWin32Test, TheOpenedPacketIsDeletedByItsNameOpenOrClosed) {
  for (const bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst ? "closed" : "open");
    writeFile(scratch / "in.pkt", "packet");
    BinaryStream input;
    ASSERT_TRUE(input.openForReading((scratch / "IN.PKT").c_str()));
    if (closeFirst) {
      EXPECT_TRUE(input.close());
    }
    EXPECT_TRUE(input.removeOpenedFile());
    input.close();
    EXPECT_FALSE(fileExists(scratch / "in.pkt"));
  }
}

TEST_F(BinaryStreamWin32Test, APacketThatCannotBeDeletedIsKnownBeforeItIsCopied) {
  writeFile(scratch / "in.pkt", "packet");
  struct RemovableCase {
    const char* what;
    std::function<void()> arrange;
    bool removable;
    int dosError;
  };
  const std::string path = scratch / "in.pkt";
  const std::vector<RemovableCase> cases = {
      {"an ordinary file", [] {}, true, kNoError},
      {"a read-only file", [&] { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); },
       false, kPermissionDenied},
      {"a delete that its permissions refuse",
       [] { faults::failNth(FaultPoint::open, 1, ERROR_ACCESS_DENIED); }, false, kPermissionDenied},
      {"a write-protected volume",
       [] { faults::failNth(FaultPoint::open, 1, ERROR_WRITE_PROTECT); }, false,
       kReadOnlyFileSystem},
  };
  for (const RemovableCase& c : cases) {
    SCOPED_TRACE(c.what);
    faults::reset();
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    BinaryStream input;
    ASSERT_TRUE(input.openForReading(path.c_str()));
    c.arrange();
    setLastError(kNoError);
    EXPECT_EQ(c.removable, input.removable());
    EXPECT_EQ(c.dosError, lastError());
    input.close();
    EXPECT_EQ("packet", readFile(path));
  }
  // What the check foresaw is what the delete meets.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  BinaryStream input;
  ASSERT_TRUE(input.openForReading(path.c_str()));
  input.close();
  EXPECT_FALSE(input.removeOpenedFile());
  EXPECT_EQ(kPermissionDenied, lastError());
  EXPECT_EQ("packet", readFile(path));
}

}  // namespace
}  // namespace platform
