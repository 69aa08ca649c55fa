/*
 * Runs the Win32 file search, attribute and version calls against a real temporary folder holding
 * symbolic links. The searches use backslash patterns and must report links as reparse points,
 * both one at a time and from several threads searching different folders.
 */
#include "platform/win32/kernel32.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(DesktopFiles, SearchesMarkLinksSoAWalkCanRefuseThem) {
  char name[] = "/tmp/kestrel_k32_XXXXXX";
  // mkdtemp writes the final name over the X's, so `name` has to be a writable array.
  const std::string root = mkdtemp(name);
  fs::create_directory(root + "/Folder");
  std::ofstream(root + "/Folder/File.TXT") << "x";
  fs::create_directory_symlink(root + "/Folder", root + "/Linked");
  fs::create_symlink(root + "/Folder/File.TXT", root + "/LinkedFile");

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((root + "\\*.*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::set<std::string> links;
  std::set<std::string> folders;
  // FindFirstFileA has already filled `found` with the first entry, so the body runs before
  // FindNextFileA is asked for another.
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) links.insert(found.cFileName);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.insert(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  EXPECT_EQ(links, (std::set<std::string>{"Linked", "LinkedFile"}));
  // Only Folder's presence is checked, as other entries may carry the directory flag too.
  EXPECT_EQ(folders.count("Folder"), 1u);

  EXPECT_NE(GetFileAttributesA((root + "\\Linked").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(
      GetFileAttributesA((root + "\\folder\\file.txt").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
      0u);  // matched without regard to case
  // remove_all deletes the links themselves and does not follow them.
  fs::remove_all(root);
}

// The names of the linked entries a whole search meets.
std::set<std::string> LinksFound(const std::string& pattern) {
  std::set<std::string> links;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  // A failed search gives an empty set. The threaded test counts that as wrong, since both of its
  // expected sets hold a name.
  if (search == INVALID_HANDLE_VALUE) return links;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) links.insert(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return links;
}

// Searches of different folders on several threads each look at their own folder's links.
TEST(DesktopFiles, SearchesOnSeveralThreadsKeepTheirFolders) {
  char name[] = "/tmp/kestrel_k32_XXXXXX";
  const std::string root = mkdtemp(name);
  fs::create_directory(root + "/Folder");
  std::ofstream(root + "/Folder/File.TXT") << "x";
  fs::create_symlink(root + "/Folder/File.TXT", root + "/Folder/Inner");
  fs::create_directory_symlink(root + "/Folder", root + "/Linked");
  // Each folder holds exactly one link with a name of its own, so an entry looked up in the other
  // thread's folder shows as a missing or extra name.
  const std::set<std::string> atRoot{"Linked"};
  const std::set<std::string> inFolder{"Inner"};

  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads search the root and odd ones Folder, two of each, so both searches overlap.
      const bool top = t % 2 == 0;
      for (int i = 0; i < kRounds; ++i) {
        const std::set<std::string> links =
            LinksFound(top ? root + "\\*.*" : root + "\\Folder\\*.*");
        if (links != (top ? atRoot : inFolder)) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  fs::remove_all(root);
}

TEST(DesktopFiles, VersionIsNt) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  // 4 bytes cover no more than the size field itself, so the call has to refuse the structure.
  info.dwOSVersionInfoSize = 4;
  EXPECT_FALSE(GetVersionExA(&info));
}

}  // namespace
