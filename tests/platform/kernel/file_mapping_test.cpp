/*
 * Maps temporary files and anonymous memory into views and checks what the views show, what
 * reaches the file, and which requests are refused. Each test goes from a file handle to a mapping
 * and from there to views, the anonymous one starting without a file. A view stays usable after
 * the mapping and file handles are closed, and is released by its own UnmapViewOfFile. File
 * contents are compared after the views are gone.
 */
#include "platform/kernel/file_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel_test_support.h"

namespace {

// i * 7 alone repeats every 256 bytes, so all pages would look alike. Adding i / 251 shifts them:
// byte 0 is 0 and byte 4096 is 16, so a view of the wrong page is noticed.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

HANDLE OpenForMapping(const TempFolder& folder, const std::string& name, DWORD access) {
  return CreateFileForMappingW(folder.Windows(name).c_str(), access, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(FileMappingTest, ViewsShowTheFileAtAnyOffsetAndOutliveTheirHandles) {
  TempFolder folder;
  // 12411 bytes, so the last page is only partly filled.
  const std::string contents = Pattern(3 * 4096 + 123);
  folder.Write("voice.mlz", contents);
  HANDLE file = OpenForMapping(folder, "VOICE.MLZ", GENERIC_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);

  // A length of 0 maps everything from the offset to the end.
  auto* whole = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(whole, nullptr);
  // An offset that is not a multiple of the page size still lands on that byte.
  auto* part = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 5000, 100));
  ASSERT_NE(part, nullptr);
  // The handles are closed before the views are read, which shows that a view keeps the memory
  // alive by itself.
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(std::memcmp(whole, contents.data(), contents.size()), 0);
  EXPECT_EQ(std::memcmp(part, contents.data() + 5000, 100), 0);
  EXPECT_TRUE(UnmapViewOfFile(part));
  EXPECT_TRUE(UnmapViewOfFile(whole));
  EXPECT_FALSE(UnmapViewOfFile(whole));  // already gone
}

TEST(FileMappingTest, EmptyFilesAndRangesBeyondTheEndAreRefused) {
  TempFolder folder;
  folder.Write("empty.ogg", "");
  folder.Write("short.ogg", "abc");
  HANDLE empty = OpenForMapping(folder, "empty.ogg", GENERIC_READ);
  SetLastError(0);
  // An empty file has nothing to map, and a size of 0 asks for the file's own size.
  EXPECT_EQ(CreateFileMappingW(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  CloseHandle(empty);

  HANDLE file = OpenForMapping(folder, "short.ogg", GENERIC_READ);
  // A read-only mapping cannot grow the file.
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 100, nullptr), nullptr);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The file has three bytes: two bytes from offset 2 would end at 4, and from offset 3 nothing is
  // left to map.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 2, 2), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 3, 0), nullptr);
  // A view cannot have more access than the mapping it is made from.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(mapping);
  CloseHandle(file);
  // The refused size of 100 must not have lengthened the file.
  EXPECT_EQ(folder.Read("short.ogg"), "abc");
}

TEST(FileMappingTest, WritableViewsReachTheFileAndCopyViewsDoNot) {
  TempFolder folder;
  folder.Write("data.bin", "hello world");
  HANDLE file = OpenForMapping(folder, "data.bin", GENERIC_READ | GENERIC_WRITE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  auto* copy = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 0));
  // Offset 6 and length 5 cover exactly "world".
  auto* shared = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 6, 5));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(shared, nullptr);
  // The copy view writes to private pages, so the file keeps its h while the shared view's "there"
  // gets through.
  copy[0] = 'J';
  std::memcpy(shared, "there", 5);
  UnmapViewOfFile(copy);
  UnmapViewOfFile(shared);
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(folder.Read("data.bin"), "hello there");
}

TEST(FileMappingTest, AnonymousMappingsShareMemoryBetweenViews) {
  // With no file behind the mapping the size has to be given: 8192 bytes, two pages of 4096.
  HANDLE mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
  ASSERT_NE(mapping, nullptr);
  auto* first = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  auto* second = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 0));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The second view starts at offset 4096, so its byte 0 is byte 4096 of the first.
  first[4096] = 'k';
  EXPECT_EQ(second[0], 'k');
  UnmapViewOfFile(first);
  UnmapViewOfFile(second);
  CloseHandle(mapping);
}
