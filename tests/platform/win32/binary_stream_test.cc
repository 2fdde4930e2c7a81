// Binary streams on Windows handles: bytes unchanged (no text mode), the three conditions the copy
// tests, and the copy's new file under a temporary name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/binary_stream.h"
#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/platform/win32/scratch_folder.h"

namespace platform {
namespace {

using ferrow::testing::namesIn;
using ferrow::testing::readFile;
using ferrow::testing::ScratchFolder;
using ferrow::testing::writeFile;

constexpr std::size_t kBlock = 1024;

// Every byte value, the text-mode traps CR, LF and Ctrl-Z among them, over `size` bytes.
std::string everyByte(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class BinaryStreamWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    faults::reset();
    setLastError(kNoError);
  }
  void TearDown() override { faults::reset(); }

  // Copies `from` to `to` as the packet move does: 1024-byte buffers and blocks.
  void copyThrough(const std::string& from, const std::string& to) {
    char inputBuffer[kBlock];
    char outputBuffer[kBlock];
    char block[kBlock];
    BinaryStream input;
    BinaryStream output;
    input.setBuffer(inputBuffer, sizeof inputBuffer);
    output.setBuffer(outputBuffer, sizeof outputBuffer);
    ASSERT_TRUE(input.openForReading(from.c_str()));
    ASSERT_TRUE(output.openForWriting(to.c_str()));
    for (;;) {
      const std::size_t delivered = input.read(block, sizeof block);
      output.write(block, delivered);
      if (input.atEnd() || input.hardError() || output.hardError()) break;
    }
    EXPECT_FALSE(input.hardError());
    EXPECT_FALSE(output.hardError());
    EXPECT_TRUE(input.close());
    EXPECT_TRUE(output.close());
  }

  ScratchFolder scratch;
};

TEST_F(BinaryStreamWin32Test, BytesPassUnchangedWhateverTheSize) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                                 3 * kBlock + 17}) {
    SCOPED_TRACE(size);
    const std::string contents = everyByte(size);
    writeFile(scratch / "in.pkt", contents);
    writeFile(scratch / "out.pkt", "longer than some of the inputs, so it must be emptied first");
    copyThrough(scratch / "IN.PKT", scratch / "OUT.PKT");
    EXPECT_EQ(contents, readFile(scratch / "out.pkt"));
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

TEST_F(BinaryStreamWin32Test, OpeningFailsWithTheNumbersDosGives) {
  CreateDirectoryA((scratch / "DIR").c_str(), nullptr);
  struct OpenCase {
    const char* what;
    std::string path;
    bool forWriting;
    int dosError;
  };
  const std::vector<OpenCase> cases = {
      {"a missing file", "GONE.PKT", false, kNoSuchFile},
      {"a missing directory", "NODIR\\A.PKT", true, kNoSuchFile},
      {"a directory read as a file", "DIR", false, kPermissionDenied},
      {"a directory written as a file", "DIR", true, kPermissionDenied},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryStream stream;
    const std::string path = scratch / c.path;
    EXPECT_FALSE(c.forWriting ? stream.openForWriting(path.c_str())
                              : stream.openForReading(path.c_str()));
    EXPECT_TRUE(stream.failed());
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(c.dosError, lastError());
  }
}

TEST_F(BinaryStreamWin32Test, ARefusedWriteLeavesTheStreamFailedWithItsCause) {
  char buffer[kBlock];
  BinaryStream output;
  output.setBuffer(buffer, sizeof buffer);
  ASSERT_TRUE(output.openForWriting((scratch / "out.pkt").c_str()));
  faults::failNth(FaultPoint::write, 1, ERROR_DISK_FULL);

  const std::string block = everyByte(kBlock);
  output.write(block.data(), block.size());  // fills the buffer
  EXPECT_FALSE(output.hardError());
  output.write(block.data(), block.size());  // spills it: refused
  EXPECT_TRUE(output.hardError());
  EXPECT_EQ(18, lastError());
  EXPECT_STREQ("No space left on device\n", errorText(lastError()));

  setLastError(kNoError);
  EXPECT_FALSE(output.flush()) << "a failed file is never passed off as complete";
  EXPECT_EQ(18, lastError());
  EXPECT_FALSE(output.close());
}

TEST_F(BinaryStreamWin32Test, FlushSyncAndCloseFailuresAreHardErrors) {
  struct FaultCase {
    FaultPoint point;
    bool (*call)(BinaryStream&);
  };
  const std::vector<FaultCase> cases = {
      {FaultPoint::flush, [](BinaryStream& s) { return s.flush(); }},
      {FaultPoint::sync, [](BinaryStream& s) { return s.sync(); }},
      {FaultPoint::close, [](BinaryStream& s) { return s.close(); }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    faults::reset();
    char buffer[16];
    BinaryStream output;
    output.setBuffer(buffer, sizeof buffer);
    ASSERT_TRUE(output.openForWriting((scratch / "out.pkt").c_str()));
    output.write("pending", 7);
    faults::failNth(c.point, 1, ERROR_WRITE_FAULT);
    EXPECT_FALSE(c.call(output));
    EXPECT_TRUE(output.hardError());
    EXPECT_EQ(19, lastError());
    output.close();
  }
}

TEST_F(BinaryStreamWin32Test, ASyncedFileHoldsEveryByte) {
  char buffer[kBlock];
  BinaryStream output;
  output.setBuffer(buffer, sizeof buffer);
  ASSERT_TRUE(output.openForWriting((scratch / "out.pkt").c_str()));
  const std::string contents = everyByte(kBlock + 5);
  output.write(contents.data(), contents.size());
  EXPECT_TRUE(output.sync());
  EXPECT_EQ(contents, readFile(scratch / "out.pkt")) << "synced before it is closed";
  EXPECT_TRUE(output.close());
}

TEST_F(BinaryStreamWin32Test, TheCopyGrowsUnderAFreshHiddenNameBesideItsDestination) {
  writeFile(scratch / "00ab0001.pkt", "the old packet stays until the copy is whole");
  const std::string destination = scratch / "00AB0001.PKT";
  TemporaryName first;
  TemporaryName second;
  BinaryStream a;
  BinaryStream b;
  ASSERT_TRUE(a.openForWritingNew(destination.c_str(), first));
  ASSERT_TRUE(b.openForWritingNew(destination.c_str(), second));
  a.write("copy", 4);
  EXPECT_TRUE(a.close());
  EXPECT_TRUE(b.close());

  const std::string prefix = scratch / ".00AB0001.PKT.";
  for (const TemporaryName* name : {&first, &second}) {
    const std::string path = name->hostPath;
    EXPECT_EQ(0u, path.rfind(prefix, 0)) << path;
    EXPECT_EQ(prefix.size() + 6, path.size()) << path;
  }
  EXPECT_STRNE(first.hostPath, second.hostPath) << "never the same file twice";
  EXPECT_EQ("copy", readFile(first.hostPath));
  EXPECT_EQ("the old packet stays until the copy is whole", readFile(scratch / "00ab0001.pkt"));
  EXPECT_EQ(3u, namesIn(scratch.path()).size());
}

TEST_F(BinaryStreamWin32Test, TheCopysNewFileIsRefusedWhereItCannotGo) {
  struct RefusalCase {
    const char* what;
    std::string destination;
    int dosError;
  };
  const std::vector<RefusalCase> cases = {
      {"a missing directory", scratch / "NODIR\\A.PKT", kNoSuchFile},
      {"a directory, not a file name", scratch.path() + "\\", kPermissionDenied},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryName temporary;
    BinaryStream output;
    EXPECT_FALSE(output.openForWritingNew(c.destination.c_str(), temporary));
    EXPECT_EQ(c.dosError, lastError());
    EXPECT_STREQ("", temporary.hostPath);
  }
  faults::failNth(FaultPoint::open, 1, ERROR_ACCESS_DENIED);
  TemporaryName temporary;
  BinaryStream output;
  EXPECT_FALSE(output.openForWritingNew((scratch / "A.PKT").c_str(), temporary));
  EXPECT_EQ(kPermissionDenied, lastError());
  EXPECT_TRUE(namesIn(scratch.path()).empty());
}

}  // namespace
}  // namespace platform
