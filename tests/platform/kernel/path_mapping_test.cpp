#include "platform/kernel/path_mapping.h"

#include <gtest/gtest.h>

#include "kernel_test_support.h"
#include "platform/kernel/code_pages.h"
#include "platform/kernel/files.h"

namespace {

std::u16string FromShiftJis(const std::string& bytes) {
  WCHAR wide[256];
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, wide, 256);
  return std::u16string(wide, static_cast<size_t>(length - 1));
}

}  // namespace

TEST(PathMappingTest, ResolvesEveryComponentWithoutAsciiCase) {
  TempFolder folder;
  folder.Write("AdvData/GRP/Title.Rbp", "x");
  const std::string expected = folder.Host("AdvData/GRP/Title.Rbp");
  const std::u16string spellings[] = {
      folder.Windows() + u"\\ADVDATA\\grp\\title.RBP",
      folder.Windows() + u"\\advdata/Grp\\TITLE.rbp",                     // mixed separators
      u"C:" + folder.Windows() + u"\\AdvData\\GRP\\Title.Rbp",            // drive letter
      u"d:" + folder.Windows() + u"\\AdvData\\.\\x\\..\\grp\\title.rbp",  // dot components
  };
  for (const std::u16string& spelling : spellings) {
    EXPECT_EQ(HostPathFromWindows(spelling.c_str()), expected) << HostUtf16ToUtf8(spelling);
  }
}

TEST(PathMappingTest, ShiftJisTrailByte5CNeverSplitsAName) {
  TempFolder folder;
  // "表示" is 0x95 0x5C 0x8E 0xA6 in Shift-JIS: its first trail byte is a backslash.
  folder.Write("表示/Save.dat", "saved");
  const std::string windows_folder = HostUtf16ToUtf8(folder.Windows());
  std::string sjis_path;
  for (char c : windows_folder) sjis_path += c;  // the temp path is ASCII
  sjis_path += "\\\x95\x5C\x8E\xA6\\SAVE.DAT";
  const std::u16string wide = FromShiftJis(sjis_path);
  EXPECT_EQ(HostPathFromWindows(wide.c_str()), folder.Host("表示/Save.dat"));
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST(PathMappingTest, MissingComponentsAreKeptAsGiven) {
  TempFolder folder;
  folder.MakeFolder("Data");
  EXPECT_EQ(HostPathFromWindows((folder.Windows() + u"\\DATA\\New\\File.TXT").c_str()),
            folder.Host("Data/New/File.TXT"));
  // Only ASCII letters fold: a non-ASCII name in another case form is another name.
  folder.MakeFolder("Ä");
  EXPECT_EQ(HostPathFromWindows((folder.Windows() + u"\\ä").c_str()), folder.Host("ä"));
}

TEST(PathMappingTest, ExactNameWinsOverCaseVariants) {
  TempFolder folder;
  folder.Write("abc", "1");
  folder.Write("ABC", "2");
  folder.Write("aBc", "3");
  EXPECT_EQ(HostPathFromWindows((folder.Windows() + u"\\aBc").c_str()), folder.Host("aBc"));
  // No exact match: the lowest in byte order, the same on every run.
  EXPECT_EQ(HostPathFromWindows((folder.Windows() + u"\\Abc").c_str()), folder.Host("ABC"));
}

TEST(PathMappingTest, HostPathsReadInWindowsForm) {
  EXPECT_EQ(HostPathToWindows("/work/main/build/player/kestrelce5"),
            u"\\work\\main\\build\\player\\kestrelce5");
  EXPECT_EQ(HostPathFromWindows(u"\\"), "/");
}
