#include "platform/binary_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/temporary_suffix.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unprivileged.h"

namespace platform {
namespace {

namespace support = ferrow::testing;

// Caller-owned bytes with guards on both sides, to show the stream never touches memory outside.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t size) : bytes_(size + 2 * kGuard, kFill) {}
  char* data() { return bytes_.data() + kGuard; }
  bool guardsIntact() const {
    const auto intact = [](char c) { return c == kFill; };
    return std::all_of(bytes_.begin(), bytes_.begin() + kGuard, intact) &&
           std::all_of(bytes_.end() - kGuard, bytes_.end(), intact);
  }

 private:
  static constexpr std::size_t kGuard = 16;
  static constexpr char kFill = 0x5A;
  std::vector<char> bytes_;
};

// The names in the scratch directory that are temporaries of `destination`'s copies.
std::vector<std::string> temporariesOf(const std::string& directory, const std::string& name) {
  std::vector<std::string> found;
  std::string names = support::listDir(directory) + " ";
  const std::regex temporary("\\." + name + "\\.[0-9A-Za-z]{6}");
  for (std::size_t start = 0, space; (space = names.find(' ', start)) != std::string::npos;
       start = space + 1) {
    const std::string entry = names.substr(start, space - start);
    if (std::regex_match(entry, temporary)) found.push_back(entry);
  }
  return found;
}

class BinaryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::reset();
    forgetCachedDirectories();
    setLastError(kNoError);
  }
  void TearDown() override { faults::reset(); }

  std::string dos(const std::string& relative) const { return dir_.path() + "\\" + relative; }

  // The bytes of the one temporary a stream still open, or closed but not yet discarded, writes
  // beside `name` (a name without regular-expression characters but its dot).
  std::string temporaryBytes(std::string name) const {
    name.replace(name.find('.'), 1, "\\.");
    const std::vector<std::string> found = temporariesOf(dir_.path(), name);
    EXPECT_EQ(found.size(), 1u) << support::listDir(dir_.path());
    return found.size() == 1 ? support::readFile(dir_ / found[0]) : std::string();
  }

  // Writes `size` pattern bytes into a copy's temporary beside `name` through a 1024-byte buffer
  // in 1024-byte blocks, then leaves the stream open for the test to finish.
  void writePattern(BinaryStream& out, const std::string& name, std::size_t size) {
    out.setBuffer(outputBuffer_, sizeof outputBuffer_);
    ASSERT_TRUE(out.openForWritingNew(dos(name).c_str()));
    const std::string bytes = support::patternBytes(size);
    for (std::size_t at = 0; at < size; at += 1024) {
      out.write(bytes.data() + at, std::min<std::size_t>(1024, size - at));
    }
  }

  support::ScratchDir dir_;
  char outputBuffer_[1024];
};

struct RoundTrip {
  std::size_t fileSize;
  std::size_t bufferSize;  // 0: unbuffered
  std::size_t blockSize;
  bool noMemory = false;  // the stream finds no memory for pieces of its own
};

TEST_F(BinaryStreamTest, RoundTripPassesBytesUnchangedAndEndsOnTheShortRead) {
  const std::vector<RoundTrip> cases = {
      {0, 1024, 1024},
      {1, 1024, 1024},
      {1023, 1024, 1024},
      {1024, 1024, 1024},
      {1025, 1024, 1024},
      {5000, 1024, 1024},
      {5000, 0, 1024},
      {5000, 1024, 300},
      {5000, 100, 1024},
      {5000, 1, 7},
      // Beyond one host piece, with piece boundaries that fall inside blocks.
      {200000, 1024, 1024},
      {65536, 1024, 1024},
      {150001, 1024, 300},
      // Without the memory the caller's buffer does the job.
      {5000, 1024, 1024, true},
      {200000, 1024, 1024, true},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.fileSize << " bytes, buffer " << c.bufferSize << ", block " << c.blockSize
                 << (c.noMemory ? ", no memory" : ""));
    faults::reset();
    if (c.noMemory) faults::failAll(FaultPoint::allocate, ENOMEM);
    const std::string bytes = support::patternBytes(c.fileSize, static_cast<unsigned>(c.fileSize));
    GuardedBytes buffer(c.bufferSize);
    GuardedBytes block(c.blockSize);
    char* const streamBuffer = c.bufferSize > 0 ? buffer.data() : nullptr;

    BinaryStream out;
    out.setBuffer(streamBuffer, c.bufferSize);
    ASSERT_TRUE(out.openForWritingNew(dos("PACKET.PKT").c_str()));
    for (std::size_t at = 0; at < c.fileSize; at += c.blockSize) {
      const std::size_t length = std::min(c.blockSize, c.fileSize - at);
      std::copy_n(bytes.data() + at, length, block.data());
      out.write(block.data(), length);
      ASSERT_FALSE(out.failed());
    }
    ASSERT_TRUE(out.finishWriting());
    ASSERT_TRUE(out.publish());
    ASSERT_TRUE(out.close());
    EXPECT_EQ(support::readFile(dir_ / "PACKET.PKT"), bytes);

    BinaryStream in;
    in.setBuffer(streamBuffer, c.bufferSize);
    ASSERT_TRUE(in.openForReading(dos("packet.pkt").c_str()));
    std::string delivered;
    for (std::size_t reads = 0; reads <= c.fileSize + 1; ++reads) {
      const std::size_t count = in.read(block.data(), c.blockSize);
      delivered.append(block.data(), count);
      // A read that fills the block has not met the end, even when the file ends with it.
      EXPECT_EQ(in.atEnd(), count < c.blockSize);
      EXPECT_EQ(in.failed(), count < c.blockSize);
      EXPECT_FALSE(in.hardError());
      if (in.atEnd()) break;
    }
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(delivered, bytes);
    EXPECT_EQ(in.read(block.data(), c.blockSize), 0u);  // the end stays reached
    EXPECT_TRUE(in.close());
    EXPECT_TRUE(buffer.guardsIntact());
    EXPECT_TRUE(block.guardsIntact());
    // The next copy is published under the same name, which must be free again.
    ASSERT_EQ(unlink((dir_ / "PACKET.PKT").c_str()), 0);
    forgetCachedDirectories();
  }
}

// The refusals of a copy's open are OpenForWritingNewRefusalsCreateNothing's.
TEST_F(BinaryStreamTest, RefusedOpensSetFailedAndTheErrorNumber) {
  ASSERT_EQ(mkdir((dir_ / "Sub").c_str(), 0777), 0);
  support::writeFile(dir_ / "00ab0001.pkt", "packet");
  struct Refusal {
    std::string path;
    int injected;  // host error armed for the open, or 0
    const char* text;
  };
  const std::vector<Refusal> cases = {
      {dos("NOPE.PKT"), 0, "No such file or directory\n"},
      {dos("NODIR\\X.PKT"), 0, "No such file or directory\n"},
      {"C:\\X.PKT", 0, "Invalid drive specified\n"},
      {dos("SUB"), 0, "Not a regular file\n"},  // a directory is no file
      {dos("00AB0001.PKT"), EACCES, "Permission denied\n"},
      {dos("00AB0001.PKT"), EMFILE, "Too many open files\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.path);
    faults::reset();
    if (c.injected != 0) faults::failNth(FaultPoint::open, 1, c.injected);
    setLastError(kNoError);
    BinaryStream stream;
    EXPECT_FALSE(stream.openForReading(c.path.c_str()));
    EXPECT_FALSE(stream.isOpen());
    EXPECT_TRUE(stream.failed());
    EXPECT_STREQ(errorText(lastError()), c.text);
    EXPECT_EQ(support::readFile(dir_ / "00ab0001.pkt"),
              "packet");  // a refused open empties nothing
  }
}

// The second host read fails: with the stream's own 64 KiB pieces after the first piece has been
// delivered, with the caller's buffer after its first 1024 bytes. Either way the stream stops on
// the block that needed the refused read, having delivered the file's first bytes unchanged.
TEST_F(BinaryStreamTest, RefusedReadIsAHardErrorNotTheEnd) {
  const std::string bytes = support::patternBytes(200000);
  support::writeFile(dir_ / "packet.pkt", bytes);
  struct Case {
    bool noMemory;
    std::size_t deliveredBefore;  // bytes the first host read brought
  };
  for (const Case& c : {Case{false, 65536}, Case{true, 1024}}) {
    SCOPED_TRACE(c.noMemory ? "caller's buffer" : "own pieces");
    faults::reset();
    if (c.noMemory) faults::failAll(FaultPoint::allocate, ENOMEM);
    char buffer[1024];
    char block[1024];
    BinaryStream in;
    in.setBuffer(buffer, sizeof buffer);
    ASSERT_TRUE(in.openForReading(dos("PACKET.PKT").c_str()));
    faults::failNth(FaultPoint::read, 2, EIO);
    std::string delivered;
    while (!in.failed() && delivered.size() <= bytes.size()) {
      const std::size_t count = in.read(block, sizeof block);
      delivered.append(block, count);
      if (!in.failed()) {
        EXPECT_EQ(count, sizeof block);
      }
    }
    EXPECT_EQ(delivered, bytes.substr(0, c.deliveredBefore));
    EXPECT_TRUE(in.hardError());
    EXPECT_FALSE(in.atEnd());
    EXPECT_STREQ(errorText(lastError()), "Input/output error\n");
    EXPECT_EQ(in.read(block, sizeof block), 0u) << "a refused stream delivers nothing more";
  }
}

TEST_F(BinaryStreamTest, RefusedWriteIsAHardErrorThatCloseStillReports) {
  BinaryStream out;
  faults::failNth(FaultPoint::write, 1, ENOSPC);
  writePattern(out, "PACKET.PKT", 5000);
  EXPECT_TRUE(faults::fired());
  EXPECT_TRUE(out.hardError());
  EXPECT_TRUE(out.failed());
  EXPECT_STREQ(errorText(lastError()), "No space left on device\n");

  // Whatever happened since, finishing the incomplete file names the full disk again.
  setLastError(kNoSuchFile);
  EXPECT_FALSE(out.flush());
  EXPECT_STREQ(errorText(lastError()), "No space left on device\n");
  setLastError(kNoSuchFile);
  EXPECT_FALSE(out.close());
  EXPECT_STREQ(errorText(lastError()), "No space left on device\n");
  EXPECT_EQ(temporaryBytes("PACKET.PKT"), "");  // nothing reaches the file after it
}

// Host writes grow from the caller's buffer size to 64 KiB pieces, each no larger than what the
// file already holds, so a refused write surfaces at the latest when the stream has taken twice
// what the file held before the refused piece, plus a block; the file keeps only whole pieces.
TEST_F(BinaryStreamTest, ARefusedPieceStopsTheStreamWithinTwiceWhatTheFileHeld) {
  constexpr std::size_t kBlock = 1024;
  const std::string bytes = support::patternBytes(1024 * 1024);
  unsigned n = 1;
  for (;; ++n) {
    SCOPED_TRACE(::testing::Message() << "host write " << n << " fails");
    faults::reset();
    faults::failNth(FaultPoint::write, n, ENOSPC);
    BinaryStream out;
    out.setBuffer(outputBuffer_, sizeof outputBuffer_);
    ASSERT_TRUE(out.openForWritingNew(dos("PACKET.PKT").c_str()));
    std::size_t taken = 0;
    while (taken < bytes.size() && !out.hardError()) {
      out.write(bytes.data() + taken, kBlock);
      taken += kBlock;
    }
    const bool closed = out.close();
    const bool fired = faults::fired();
    EXPECT_EQ(closed, !fired);
    const std::string onDisk = temporaryBytes("PACKET.PKT");
    if (!fired) {
      EXPECT_EQ(onDisk, bytes);
      break;
    }
    EXPECT_STREQ(errorText(lastError()), "No space left on device\n");
    EXPECT_EQ(onDisk, bytes.substr(0, onDisk.size())) << "only whole pieces before the refused one";
    EXPECT_LE(taken, 2 * onDisk.size() + 2 * kBlock) << "the failure surfaced too late";
    ASSERT_LT(n, 1024u) << "no run without a fault";
  }
  // 1 MiB in pieces that double up to 64 KiB takes about twenty host writes, not 1024.
  EXPECT_LT(n, 64u);
}

// A failure that shows only on the last flush or on close must still fail the file.
TEST_F(BinaryStreamTest, FailureOnTheLastFlushOrOnCloseFailsClose) {
  struct Late {
    FaultPoint point;
    bool explicitFlush;
    int hostError;
    const char* text;
  };
  const std::vector<Late> cases = {
      {FaultPoint::write, true, ENOSPC, "No space left on device\n"},
      {FaultPoint::write, false, ENOSPC, "No space left on device\n"},  // close() flushes
      {FaultPoint::close, false, EIO, "Input/output error\n"},
      {FaultPoint::close, true, EIO, "Input/output error\n"},
  };
  for (const Late& c : cases) {
    SCOPED_TRACE(::testing::Message() << "point " << static_cast<int>(c.point)
                                      << (c.explicitFlush ? ", explicit flush" : ""));
    faults::reset();
    setLastError(kNoError);
    BinaryStream out;
    writePattern(out, "PACKET.PKT", 2500);  // two full buffers out, 452 bytes pending
    ASSERT_FALSE(out.failed());
    faults::failNth(c.point, 1, c.hostError);
    if (c.explicitFlush) {
      EXPECT_EQ(out.flush(), c.point != FaultPoint::write);
    }
    EXPECT_FALSE(out.close());
    EXPECT_TRUE(faults::fired());
    EXPECT_TRUE(out.hardError());
    EXPECT_FALSE(out.isOpen());
    EXPECT_STREQ(errorText(lastError()), c.text);
  }
}

// The flush fails and so does the close after it: the line names the flush's error, the first
// cause, not the close's.
TEST_F(BinaryStreamTest, WhenTheFlushAndTheCloseBothFailTheFlushIsTheCause) {
  BinaryStream out;
  writePattern(out, "PACKET.PKT", 2500);  // 452 bytes pending
  ASSERT_FALSE(out.failed());
  faults::failNth(FaultPoint::write, 1, ENOSPC);
  faults::failNth(FaultPoint::close, 1, EIO);
  std::vector<std::string> refused;
  faults::recordCalls([&refused](const HostCall& call) {
    if (call.injected) refused.push_back(call.call);
  });
  setLastError(kNoError);
  EXPECT_FALSE(out.close());
  const int cause = lastError();
  faults::recordCalls(nullptr);
  EXPECT_EQ(refused, (std::vector<std::string>{"write", "close"}));
  EXPECT_STREQ(errorText(cause), "No space left on device\n");
  EXPECT_FALSE(out.isOpen());
}

TEST_F(BinaryStreamTest, DestructorClosesWithoutTouchingTheErrorNumber) {
  {
    BinaryStream out;
    writePattern(out, "PACKET.PKT", 1500);
    ASSERT_TRUE(out.finishWriting());
    ASSERT_TRUE(out.publish());
    setLastError(kNotSameDevice);
    faults::failNth(FaultPoint::close, 1, EIO);  // a failure nobody can hear
  }
  EXPECT_TRUE(faults::fired());
  EXPECT_EQ(support::readFile(dir_ / "PACKET.PKT"), support::patternBytes(1500));
  EXPECT_EQ(lastError(), kNotSameDevice);
}

// The copy's file is new, hidden and beside its destination, which stays untouched; publishing
// gives it the destination's name.
TEST_F(BinaryStreamTest, ACopyGrowsUnderAHiddenNameAndPublishingNamesIt) {
  const mode_t previous = umask(022);
  BinaryStream one;
  BinaryStream two;
  ASSERT_TRUE(one.openForWritingNew(dos("00AB0002.PKT").c_str()));
  ASSERT_TRUE(two.openForWritingNew(dos("00AB0002.PKT").c_str()));
  one.write("copy", 4);
  ASSERT_EQ(temporariesOf(dir_.path(), "00AB0002\\.PKT").size(), 2u)
      << "each copy has a name of its own: " << support::listDir(dir_.path());
  ASSERT_TRUE(one.finishWriting());
  ASSERT_TRUE(one.syncData());
  EXPECT_TRUE(one.publish());
  EXPECT_TRUE(one.published());
  two.discard();
  umask(previous);
  EXPECT_EQ(support::listDir(dir_.path()), "00AB0002.PKT");
  EXPECT_EQ(support::readFile(dir_ / "00AB0002.PKT"), "copy");
  struct stat status {};
  ASSERT_EQ(stat((dir_ / "00AB0002.PKT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// Publishing never replaces: not the exact spelling that appeared after the directory was read,
// not another spelling that was there before.
TEST_F(BinaryStreamTest, PublishRefusesAnExistingDestinationAndRemovesTheCopy) {
  support::writeFile(dir_ / "00ab0001.pkt", "an older packet");
  for (const char* destination : {"00AB0001.PKT", "00AB0003.PKT"}) {
    SCOPED_TRACE(destination);
    BinaryStream out;
    ASSERT_TRUE(out.openForWritingNew(dos(destination).c_str()));
    out.write("copy", 4);
    if (std::string(destination) == "00AB0003.PKT") {
      bool exists = true;
      ASSERT_TRUE(fileExists(dos(destination).c_str(), exists));  // the directory is read now
      ASSERT_FALSE(exists);
      support::writeFile(dir_ / destination, "newer");  // behind the program's back
    }
    ASSERT_TRUE(out.finishWriting());
    setLastError(kNoError);
    EXPECT_FALSE(out.publish());
    EXPECT_FALSE(out.published());
    EXPECT_EQ(lastError(), kPermissionDenied);
  }
  EXPECT_EQ(support::listDir(dir_.path()), "00AB0003.PKT 00ab0001.pkt");
  EXPECT_EQ(support::readFile(dir_ / "00ab0001.pkt"), "an older packet");
  EXPECT_EQ(support::readFile(dir_ / "00AB0003.PKT"), "newer");
}

// Each step of a copy's delivery can fail: before the name is given, the copy is then gone and the
// destination never appears; after it (the name barrier, the close), the name is given, and the
// caller knows it.
TEST_F(BinaryStreamTest, EachFailedStepOfADeliveryLeavesNothingOrSaysTheNameWasGiven) {
  enum Step { finishing, syncing, publishing, namingDurably, closing };
  struct Case {
    FaultPoint point;
    unsigned nth;  // from the end of the writes
    int hostError;
    Step failing;
    const char* text;
  };
  const std::vector<Case> cases = {
      {FaultPoint::write, 1, ENOSPC, finishing, "No space left on device\n"},  // the held bytes
      {FaultPoint::sync, 1, EIO, syncing, "Input/output error\n"},             // the file's data
      {FaultPoint::rename, 1, EACCES, publishing, "Permission denied\n"},
      {FaultPoint::sync, 2, EIO, namingDurably, "Input/output error\n"},  // the directory
      // The directory is opened and closed twice, to be read (the any-spelling check) and to be
      // synced; the third close is the copy's.
      {FaultPoint::close, 3, EIO, closing, "Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    faults::reset();
    forgetCachedDirectories();
    BinaryStream out;
    out.setBuffer(outputBuffer_, sizeof outputBuffer_);
    ASSERT_TRUE(out.openForWritingNew(dos("PACKET.PKT").c_str()));
    out.write(support::patternBytes(2500).data(), 2500);
    // Each step runs only when those before it succeeded.
    faults::failNth(c.point, c.nth, c.hostError);
    setLastError(kNoError);
    const bool done = out.finishWriting() && out.syncData() && out.publish() &&
                      out.syncPublishedName() && out.close();
    EXPECT_FALSE(done);
    EXPECT_TRUE(faults::fired());
    const bool named = c.failing >= namingDurably;
    EXPECT_EQ(out.published(), named);
    EXPECT_STREQ(errorText(lastError()), c.text);
    out.discard();  // does nothing to a published copy
    EXPECT_EQ(support::listDir(dir_.path()), named ? "PACKET.PKT" : "");
    if (named) {
      EXPECT_EQ(support::readFile(dir_ / "PACKET.PKT"), support::patternBytes(2500));
      ASSERT_EQ(unlink((dir_ / "PACKET.PKT").c_str()), 0);
    }
  }
}

// The steps come in their order or not at all: no name while bytes are held, no byte after they
// were all handed over, no sync before.
TEST_F(BinaryStreamTest, ACopyIsNamedOnlyAfterAllItsBytesAndNoByteComesAfter) {
  {
    BinaryStream out;
    out.setBuffer(outputBuffer_, sizeof outputBuffer_);
    ASSERT_TRUE(out.openForWritingNew(dos("PACKET.PKT").c_str()));
    out.write("held", 4);
    EXPECT_FALSE(out.syncData()) << "a sync before the held bytes are handed over";
    EXPECT_FALSE(out.publish()) << "a name while bytes are held";
    EXPECT_FALSE(out.published());
    EXPECT_EQ(support::listDir(dir_.path()), "") << "the refused copy is gone";
  }
  BinaryStream out;
  out.setBuffer(outputBuffer_, sizeof outputBuffer_);
  ASSERT_TRUE(out.openForWritingNew(dos("PACKET.PKT").c_str()));
  out.write("all", 3);
  ASSERT_TRUE(out.finishWriting());
  out.write("late", 4);
  EXPECT_TRUE(out.hardError()) << "a byte after the copy was finished";
  EXPECT_FALSE(out.publish());
  EXPECT_EQ(support::listDir(dir_.path()), "");
}

// A clean-up that fails too keeps the first cause in the line, and leaves only a hidden name.
TEST_F(BinaryStreamTest, ADiscardThatFailsKeepsTheCauseAndLeavesOnlyAHiddenName) {
  BinaryStream out;
  out.setBuffer(outputBuffer_, sizeof outputBuffer_);
  ASSERT_TRUE(out.openForWritingNew(dos("PACKET.PKT").c_str()));
  out.write("copy", 4);
  faults::failNth(FaultPoint::write, 1, ENOSPC);
  faults::failAll(FaultPoint::unlink, EROFS);
  EXPECT_FALSE(out.finishWriting());
  out.discard();
  EXPECT_STREQ(errorText(lastError()), "No space left on device\n");
  EXPECT_EQ(temporariesOf(dir_.path(), "PACKET\\.PKT").size(), 1u);
}

// The suffix is random, so a test makes it predictable to put someone else's file under the very
// name the next copy draws: the copy must never open that file.
TEST_F(BinaryStreamTest, ACopyNeverOpensAFileThatHoldsItsTemporaryName) {
  static int draws = 0;
  draws = 0;
  setTemporaryRandomSource([](unsigned char(&random)[kTemporarySuffixLength]) {
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(draws);  // 000000, 111111
    ++draws;
  });
  support::writeFile(dir_ / ".PACKET.PKT.000000", "someone else's");
  BinaryStream out;
  const bool opened = out.openForWritingNew(dos("PACKET.PKT").c_str());
  setTemporaryRandomSource(nullptr);
  ASSERT_TRUE(opened);
  EXPECT_EQ(draws, 2);
  out.write("copy", 4);
  ASSERT_TRUE(out.finishWriting());
  ASSERT_TRUE(out.publish());
  EXPECT_EQ(support::readFile(dir_ / ".PACKET.PKT.000000"), "someone else's");
  EXPECT_EQ(support::readFile(dir_ / "PACKET.PKT"), "copy");
}

TEST_F(BinaryStreamTest, OpenForWritingNewRefusalsCreateNothing) {
  ASSERT_EQ(mkdir((dir_ / "Sub").c_str(), 0777), 0);
  struct Refusal {
    std::string destination;
    int injectedForEveryName;  // host error of every open of the temporary, or 0
    const char* text;
  };
  const std::vector<Refusal> cases = {
      {dos("00AB0001.PKT"), EEXIST, "Permission denied\n"},  // every name taken: gives up
      {dos("00AB0001.PKT"), ENOSPC, "No space left on device\n"},
      {dos("NODIR\\00AB0001.PKT"), 0, "No such file or directory\n"},
      {dos("*.PKT"), 0, "No such file or directory\n"},
      {dos("SUB\\"), 0, "Permission denied\n"},  // no file name: a directory would be replaced
      {"C:\\IN\\00AB0001.PKT", 0, "Invalid drive specified\n"},
      {"c:00AB0001.PKT", 0, "Invalid drive specified\n"},
      {"", 0, "No such file or directory\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.destination);
    faults::reset();
    bool exists = false;
    fileExists(dos("SUB\\X").c_str(),
               exists);  // both directories held: the next opens are the copy's
    if (c.injectedForEveryName != 0) faults::failAll(FaultPoint::open, c.injectedForEveryName);
    setLastError(kNoError);
    BinaryStream out;
    EXPECT_FALSE(out.openForWritingNew(c.destination.c_str()));
    EXPECT_FALSE(out.isOpen());
    EXPECT_TRUE(out.failed());
    EXPECT_STREQ(errorText(lastError()), c.text);
    EXPECT_EQ(support::listDir(dir_.path()), "Sub");
    EXPECT_EQ(support::listDir(dir_ / "Sub"), "");
  }
}

// What is copied must be what is deleted: a source truncated, grown, rewritten in place (its time
// put back) or replaced while it was read, or whose name was taken by another file, is no longer
// the file that was read; nor is one read only in part. Each change is made just before the
// stream's second host read, once its first 64 KiB piece has been read.
TEST_F(BinaryStreamTest, ASourceThatChangedAfterItWasOpenedIsToldAndNotDeleted) {
  const std::string packet = support::patternBytes(200000);
  const std::string path = dir_ / "s.pkt";
  struct Change {
    const char* what;
    void (*apply)(const std::string& path);
    bool unchanged = false;
    bool readsAll = true;
  };
  const std::vector<Change> changes = {
      {"none", [](const std::string&) {}, true},
      {"read in part", [](const std::string&) {}, false, false},
      {"truncated", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 100), 0); }},
      {"grown",
       [](const std::string& p) {
         FILE* f = fopen(p.c_str(), "a");
         fputs("more", f);
         fclose(f);
       }},
      {"rewritten in place, its time put back",
       [](const std::string& p) {
         struct stat before {};
         ASSERT_EQ(stat(p.c_str(), &before), 0);
         const int fd = open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const std::string other(100, 'X');  // over bytes the copy has read already
         ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), 100);
         close(fd);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         struct stat after {};
         ASSERT_EQ(stat(p.c_str(), &after), 0);
         ASSERT_EQ(after.st_size, before.st_size);
         ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
         ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
       }},
      {"replaced",
       [](const std::string& p) {
         support::writeFile(p + ".new", "new");
         ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    faults::reset();
    support::writeFile(path, packet);
    char buffer[1024];
    BinaryStream in;
    in.setBuffer(buffer, sizeof buffer);
    ASSERT_TRUE(in.openForReading(dos("s.pkt").c_str()));
    faults::beforeNth(FaultPoint::read, 2, [&c, &path] { c.apply(path); });
    std::vector<char> block(1024);
    in.read(block.data(), block.size());
    while (c.readsAll && !in.atEnd() && !in.hardError()) in.read(block.data(), block.size());
    setLastError(kNoError);
    EXPECT_EQ(in.unchangedSinceOpened(), c.unchanged);
    EXPECT_EQ(lastError(), c.unchanged ? int{kNoError} : int{kChangedWhileMoved});
    in.close();
    // Only the file as it was opened is deleted: bytes added or cut since would go unseen. One
    // read only in part is still that file.
    const bool asOpened = c.unchanged || !c.readsAll;
    EXPECT_EQ(in.removeOpenedFile(), asOpened);
    EXPECT_EQ(support::fileExists(path), !asOpened);
    unlink(path.c_str());
  }
  EXPECT_STREQ(errorText(kChangedWhileMoved), "Packet changed while it was moved\n");
}

// In a sticky directory (a spool of mode 01777) only the file's owner and the directory's may
// delete a file; elsewhere anyone who may write the directory may. Asked as an ordinary user of
// spools and files with three owners: root, that user, and a third.
TEST_F(BinaryStreamTest, InAStickySpoolOnlyTheFilesOrTheDirectorysOwnerMayRemove) {
  constexpr unsigned kUser = support::kUnprivilegedId;
  constexpr unsigned kThird = 4242;
  struct Case {
    const char* spool;
    unsigned spoolOwner;
    mode_t mode;
    unsigned fileOwner;
    bool removable;
  };
  const std::vector<Case> cases = {
      {"rootspool", 0, 01777, kUser, true},    // the user's own file
      {"rootspool", 0, 01777, kThird, false},  // neither the file's nor the spool's owner
      {"rootspool", 0, 01777, 0, false},
      {"userspool", kUser, 01777, kThird, true},  // the spool's owner
      {"userspool", kUser, 01777, 0, true},
      {"plain", 0, 0777, kThird, true},  // not sticky
  };
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  for (const Case& c : cases) {
    const std::string spool = dir_ / c.spool;
    mkdir(spool.c_str(), 0700);
    ASSERT_EQ(chown(spool.c_str(), c.spoolOwner, c.spoolOwner), 0);
    ASSERT_EQ(chmod(spool.c_str(), c.mode), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.spool << ", a file of user " << c.fileOwner);
    const std::string file = dir_ / (std::string(c.spool) + "/a.pkt");
    support::writeFile(file, "packet");
    ASSERT_EQ(chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const std::string dosPath = dos(std::string(c.spool) + "\\A.PKT");
    bool couldNotSwitch = false;
    const bool asExpected = support::runAsUnprivilegedUser(
        [&] {
          BinaryStream in;
          if (!in.openForReading(dosPath.c_str())) return false;
          setLastError(kNoError);
          const bool removable = in.removable();
          return removable == c.removable && (removable || lastError() == kPermissionDenied);
        },
        couldNotSwitch);
    if (couldNotSwitch) GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_TRUE(asExpected) << "removable() should be " << c.removable;
    EXPECT_EQ(support::readFile(file), "packet");
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

// A signal during a copy removes the copy's temporary and ends the process by that signal, after
// any number of copies before it (each gives its place in the table of temporaries back); a signal
// the process was started with ignored (nohup) stays ignored. Each run is a new process, as the
// handlers are installed once a process.
TEST_F(BinaryStreamTest, ASignalDuringACopyTakesItsTemporaryUnlessItWasIgnoredAtStart) {
  struct Case {
    int signal;
    bool ignoredAtStart;
    int copiesBefore;
  };
  const std::vector<Case> cases = {
      {SIGHUP, false, 0}, {SIGHUP, false, 2000}, {SIGINT, false, 2000},
      {SIGHUP, true, 0},  {SIGTERM, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << strsignal(c.signal) << (c.ignoredAtStart ? ", ignored" : "") << ", "
                 << c.copiesBefore << " copies before");
    const std::string destination = dos("00AB0001.PKT");
    const std::string copies = std::to_string(c.copiesBefore);
    const std::string signal = std::to_string(c.signal);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignoredAtStart) std::signal(c.signal, SIG_IGN);
      execl(FERROW_SIGNAL_DEMO, FERROW_SIGNAL_DEMO, destination.c_str(), copies.c_str(),
            signal.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit code")
          << (WIFEXITED(status) ? " " + std::to_string(WEXITSTATUS(status)) : "");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
          << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status)) : "");
    }
    EXPECT_EQ(support::listDir(dir_.path()), "") << "no temporary is left behind";
    // Whatever was left goes, so that the next case starts with an empty directory.
    for (const std::string& left : temporariesOf(dir_.path(), "00AB0001\\.PKT")) {
      unlink((dir_ / left).c_str());
    }
  }
}

}  // namespace
}  // namespace platform
