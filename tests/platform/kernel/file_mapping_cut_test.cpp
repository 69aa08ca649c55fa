// A mapped file that another program shortens while its views are read: the pages past the new
// end read as zeros, the view says it was cut short, and the process lives on. Faults outside
// the views still end it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel_test_support.h"
#include "platform/kernel/file_mapping.h"

namespace {

constexpr size_t kFileBytes = 5 * 4096 + 300;
constexpr size_t kCutTo = 1000;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + i % 251);
  return bytes;
}

}  // namespace

TEST(FileMappingCutTest, EveryKindOfViewReadsZerosPastTheNewEnd) {
  struct Case {
    const char* what;
    DWORD fileAccess;
    DWORD protection;
    DWORD viewAccess;
    DWORD offset;     // where the view starts in the file
    bool touchFirst;  // a page read before the cut stays as it was read
  };
  const Case cases[] = {
      {"a read-only view", GENERIC_READ, PAGE_READONLY, FILE_MAP_READ, 0, false},
      {"a read-only view read before the cut", GENERIC_READ, PAGE_READONLY, FILE_MAP_READ, 0, true},
      {"a view from an odd offset", GENERIC_READ, PAGE_READONLY, FILE_MAP_READ, 700, false},
      {"a view wholly past the new end", GENERIC_READ, PAGE_READONLY, FILE_MAP_READ, 9000, false},
      {"a copy view", GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, FILE_MAP_COPY, 0, false},
      {"a writable view", GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, FILE_MAP_WRITE, 0, true},
  };
  const std::string contents = Pattern(kFileBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Write("025.mp3", contents);
    HANDLE file = CreateFileForMappingW(folder.Windows("025.mp3").c_str(), c.fileAccess,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingW(file, nullptr, c.protection, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, c.viewAccess, 0, c.offset, 0));
    ASSERT_NE(view, nullptr);
    const size_t length = kFileBytes - c.offset;
    volatile char first = c.touchFirst ? view[0] : 0;
    (void)first;
    EXPECT_FALSE(HostViewCutShort(view));

    ASSERT_EQ(truncate(folder.Host("025.mp3").c_str(), kCutTo), 0);
    std::string seen(view, length);
    const size_t kept = c.offset < kCutTo ? kCutTo - c.offset : 0;
    EXPECT_EQ(seen.substr(0, kept), contents.substr(c.offset, kept));
    EXPECT_EQ(seen.find_first_not_of('\0', kept), std::string::npos);
    EXPECT_TRUE(HostViewCutShort(view));
    if (c.viewAccess != FILE_MAP_READ) {
      // A page put in place of the lost one takes writes; they no longer reach the file.
      view[length - 1] = 'x';
      EXPECT_EQ(view[length - 1], 'x');
      EXPECT_EQ(folder.Read("025.mp3").size(), kCutTo);
    }
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(HostViewCutShort(view));  // no view there any more
    CloseHandle(mapping);
    CloseHandle(file);
  }
}

// The zeros of one view are its own: another view of the same file mapped after the file grew
// again sees the file, and a view of another file is not counted as cut.
TEST(FileMappingCutTest, OnlyTheViewThatLostPagesIsCut) {
  TempFolder folder;
  const std::string contents = Pattern(kFileBytes);
  folder.Write("a.jmv", contents);
  folder.Write("b.jmv", contents);
  auto map = [&](const char* name) {
    HANDLE file = CreateFileForMappingW(folder.Windows(name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);
    CloseHandle(file);
    return view;
  };
  const char* cut = map("a.jmv");
  const char* other = map("b.jmv");
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(truncate(folder.Host("a.jmv").c_str(), kCutTo), 0);
  EXPECT_EQ(cut[kFileBytes - 1], '\0');
  EXPECT_EQ(std::string(other, kFileBytes), contents);
  folder.Write("a.jmv", contents);  // the whole file again, written in place
  const char* again = map("a.jmv");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again, kFileBytes), contents);
  EXPECT_EQ(cut[kFileBytes - 1], '\0');  // a lost page stays lost
  EXPECT_TRUE(HostViewCutShort(cut));
  EXPECT_FALSE(HostViewCutShort(other));
  EXPECT_FALSE(HostViewCutShort(again));
  for (const char* view : {cut, other, again}) EXPECT_TRUE(UnmapViewOfFile(view));
}

// The guard takes only its own views: a mapping the platform did not hand out still faults
// past its file's end, and the process ends as it would without the guard.
TEST(FileMappingCutTest, FaultsOutsideTheViewsStillEndTheProcess) {
  TempFolder folder;
  folder.Write("a.mp3", Pattern(kFileBytes));
  folder.Write("b.mp3", Pattern(kFileBytes));
  // The guard is in place once any view has been mapped.
  HANDLE file = CreateFileForMappingW(folder.Windows("a.mp3").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_DEATH(
      {
        FILE* raw = fopen(folder.Host("b.mp3").c_str(), "rb");
        void* bytes = mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, fileno(raw), 0);
        if (bytes == MAP_FAILED || truncate(folder.Host("b.mp3").c_str(), kCutTo) != 0) _exit(0);
        volatile char last = static_cast<const char*>(bytes)[kFileBytes - 1];
        (void)last;
        _exit(0);
      },
      "");
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(mapping);
  CloseHandle(file);
}
