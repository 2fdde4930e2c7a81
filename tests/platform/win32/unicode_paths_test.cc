// Paths with letters outside ASCII on the Windows host: folders made through the wide API are
// found, moved into, copied into and read as the working directory by the program's UTF-8, on both
// roads of a move.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/binary_stream.h"
#include "platform/files.h"
#include "platform/working_directory.h"
#include "tests/platform/win32/scratch_folder.h"
#include "transfer/packet_move.h"

namespace platform {
namespace {

using ferrow::testing::ScratchFolder;

std::wstring wide(const std::string& text) {
  wchar_t converted[MAX_PATH * 2];
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, converted, MAX_PATH * 2);
  return length > 0 ? std::wstring(converted) : std::wstring();
}

// The bytes of the file the wide path names, or "(none)".
std::string contentsOf(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  std::string bytes;
  char block[512];
  DWORD count = 0;
  while (ReadFile(file, block, sizeof block, &count, nullptr) && count > 0) {
    bytes.append(block, count);
  }
  CloseHandle(file);
  return bytes;
}

bool makeFile(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                               nullptr) &&
                     written == bytes.size();
  return CloseHandle(file) && whole;
}

// The names a folder holds, as the wide API lists them.
std::vector<std::wstring> wideNamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

struct NameCase {
  const wchar_t* folder;  // as the wide API makes it
  const char* utf8;       // as the program holds it
};

// In code page 437 and 1252; in neither; beyond the Basic Multilingual Plane.
const NameCase kNames[] = {
    {L"Jos\u00e9", "Jos\xC3\xA9"},
    {L"\u0141\u00f3d\u017a", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
    {L"fido\U0001F600", "fido\xF0\x9F\x98\x80"},
};

class UnicodePathsWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    GetCurrentDirectoryW(MAX_PATH, before);
  }
  void TearDown() override { SetCurrentDirectoryW(before); }

  ScratchFolder scratch;
  wchar_t before[MAX_PATH] = {};
};

TEST_F(UnicodePathsWin32Test, AFolderMadeThroughTheWideApiIsTheFolderTheProgramNames) {
  const std::wstring root = wide(scratch.path());
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.utf8);
    const std::wstring folder = root + L"\\" + c.folder;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\in").c_str(), nullptr));
    ASSERT_TRUE(makeFile(folder + L"\\a.pkt", "renamed"));
    ASSERT_TRUE(makeFile(folder + L"\\b.pkt", "copied"));
    const std::string named = scratch.path() + "\\" + c.utf8;

    bool exists = false;
    EXPECT_TRUE(fileExists((named + "\\A.PKT").c_str(), exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(checkOutputDirectory((named + "\\IN\\").c_str()));
    ASSERT_TRUE(renameFile((named + "\\A.PKT").c_str(), (named + "\\IN\\00AB0001.PKT").c_str()));
    EXPECT_EQ("renamed", contentsOf(folder + L"\\in\\00AB0001.PKT"));
    // The copy's road: a temporary beside the destination, in the same folder.
    ASSERT_TRUE(ferrow::copyPacket((named + "\\IN\\00AB0002.PKT").c_str(),
                                   (named + "\\B.PKT").c_str()));
    EXPECT_EQ("copied", contentsOf(folder + L"\\in\\00AB0002.PKT"));
    EXPECT_EQ("(none)", contentsOf(folder + L"\\b.pkt"));
    EXPECT_EQ((std::vector<std::wstring>{L"00AB0001.PKT", L"00AB0002.PKT"}),
              wideNamesIn(folder + L"\\in"));

    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    char text[MAX_PATH];
    ASSERT_TRUE(readWorkingDirectory(text, sizeof text));
    EXPECT_EQ(0, lstrcmpiW(folder.c_str(), wide(text).c_str())) << text;
    SetCurrentDirectoryW(before);
  }
}

}  // namespace
}  // namespace platform
