#include "common/file_routines.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/sjis_string.h"
#include "platform/kernel/kernel.h"

namespace {

// A temporary folder with Shift-JIS spelled paths to its files.
class FileRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "kestrel-files-XXXXXX";
    folder_ = mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The program's spelling: backslashes, and any case.
  std::string Path(const std::string& name) const {
    std::string path = folder_ + "/" + name;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
  void Write(const std::string& host_name, const std::string& contents) const {
    std::ofstream(folder_ + "/" + host_name, std::ios::binary) << contents;
  }
  std::string Read(const std::string& host_name) const {
    std::ifstream in(folder_ + "/" + host_name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
};

}  // namespace

TEST_F(FileRoutinesTest, ExistsAndSizeOfFilesAndFolders) {
  Write("system.dat", "12345");
  std::filesystem::create_directory(folder_ + "/Save");
  Write("\xE8\xA1\xA8.dat", "xy");  // "表.dat" on disk; 0x95 0x5C in Shift-JIS
  EXPECT_EQ(FileExists(Path("SYSTEM.DAT").c_str()), 1);
  EXPECT_EQ(FileExists(Path("save").c_str()), 1);  // a folder counts
  EXPECT_EQ(FileExists(Path("missing.dat").c_str()), 0);
  EXPECT_EQ(FileExists(Path("\x95\x5C.DAT").c_str()), 1);
  EXPECT_EQ(FileGetSize(Path("System.dat").c_str()), 5);
  EXPECT_EQ(FileGetSize(Path("\x95\x5C.dat").c_str()), 2);
  EXPECT_EQ(FileGetSize(Path("missing.dat").c_str()), -1);
  EXPECT_EQ(FileExists(""), 0);
}

TEST_F(FileRoutinesTest, ReadPartSeeksByOrigin) {
  Write("voice.mlz", "0123456789");
  const struct {
    int origin;
    int32_t offset;
    uint32_t count;
    std::string expected;
  } cases[] = {
      {kFileOriginBegin, 2, 3, "234"},
      {kFileOriginCurrent, 4, 2, "45"},  // current is the start of the fresh handle
      {kFileOriginEnd, -3, 10, "789"},   // the end of the file; a short read is no error
      {7, 5, 3, "012"},                  // an unknown origin does not seek
      {kFileOriginBegin, 20, 4, ""},
      {kFileOriginCurrent, -1, 4, ""},  // before the start: nothing read, not the start
  };
  for (const auto& c : cases) {
    char buffer[16] = {};
    const uint32_t read =
        FileReadPart(Path("VOICE.MLZ").c_str(), buffer, c.origin, c.offset, c.count);
    EXPECT_EQ(std::string(buffer, read), c.expected) << c.origin << " " << c.offset;
  }
  char buffer[4];
  EXPECT_EQ(FileReadPart(Path("none").c_str(), buffer, 0, 0, 4), 0u);
}

TEST_F(FileRoutinesTest, WritePartKeepsOrEmptiesTheRest) {
  Write("save001.dat", "AAAAAAAAAA");
  EXPECT_EQ(FileWritePart(Path("SAVE001.DAT").c_str(), "bb", kFileOriginBegin, 3, 2, 0), 2u);
  EXPECT_EQ(Read("save001.dat"), "AAAbbAAAAA");
  EXPECT_EQ(FileWritePart(Path("save001.dat").c_str(), "cc", kFileOriginEnd, -1, 2, 0), 2u);
  EXPECT_EQ(Read("save001.dat"), "AAAbbAAAAcc");
  EXPECT_EQ(FileWritePart(Path("save001.dat").c_str(), "new", kFileOriginBegin, 0, 3, 1), 3u);
  EXPECT_EQ(Read("save001.dat"), "new");
  // Open-always creates a missing file.
  EXPECT_EQ(FileWritePart(Path("fresh.dat").c_str(), "x", kFileOriginBegin, 0, 1, 0), 1u);
  EXPECT_EQ(Read("fresh.dat"), "x");
  EXPECT_EQ(FileWritePart(Path("no\\folder.dat").c_str(), "x", 0, 0, 1, 1), 0u);
  EXPECT_EQ(FileWritePart(Path("save001.dat").c_str(), "x", kFileOriginBegin, -4, 1, 0), 0u);
  EXPECT_EQ(Read("save001.dat"), "new");
}

TEST_F(FileRoutinesTest, WritePartRefusesAPathLongerThanItsConversionBuffer) {
  // ".\" steps make the path long without leaving the folder. Cut to the conversion buffer, the
  // path would end inside the name and write a file of another name.
  const std::string name = "cut.dat-and-more-of-its-name";
  std::string path = Path("");
  const size_t cut = static_cast<size_t>(kSjisToWideTempUnits) - 1;
  while (path.size() + 2 <= cut - 7) path += ".\\";
  path.append(cut - 7 - path.size(), '\\');  // doubled separators, also folded away
  path += name;
  ASSERT_GT(path.size(), cut);
  EXPECT_EQ(FileWritePart(path.c_str(), "x", kFileOriginBegin, 0, 1, 1), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
  // A path that just fits is still written.
  std::string fits = path.substr(0, cut - 7) + "fit.dat";
  ASSERT_EQ(fits.size(), cut);
  EXPECT_EQ(FileWritePart(fits.c_str(), "y", kFileOriginBegin, 0, 1, 1), 1u);
  EXPECT_EQ(Read("fit.dat"), "y");
}

TEST_F(FileRoutinesTest, LoadGivesTheWholeFilePlusExtraBytes) {
  Write("script.mes", "scenario");
  uint32_t size = 0;
  auto* block = static_cast<char*>(FileLoad(Path("SCRIPT.MES").c_str(), &size, 1));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(LocalSize(block), 9u);
  EXPECT_EQ(std::string(block, size), "scenario");
  block[size] = '\0';  // the caller's terminator fits
  LocalFree(block);

  Write("empty.mes", "");
  size = 99;
  block = static_cast<char*>(FileLoad(Path("empty.mes").c_str(), &size, 4));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LocalSize(block), 4u);
  LocalFree(block);

  void* unsized = FileLoad(Path("script.mes").c_str(), nullptr, 0);  // size not wanted
  EXPECT_NE(unsized, nullptr);
  LocalFree(unsized);
  size = 77;
  EXPECT_EQ(FileLoad(Path("missing.mes").c_str(), &size, 1), nullptr);
  EXPECT_EQ(size, 77u);
  // size + extra beyond 32 bits must not wrap into a small block.
  EXPECT_EQ(FileLoad(Path("script.mes").c_str(), &size, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(FileLoad(Path("script.mes").c_str(), &size, 0xFFFFFFF8u), nullptr);
}

TEST_F(FileRoutinesTest, LoadFailsOnAShortRead) {
  // Kernel attribute files report a page-sized length but hold only a few bytes: the read
  // comes back short and the block must not be handed out with stale bytes in it.
  const char* const candidates[] = {"/sys/kernel/address_bits",
                                    "/sys/kernel/mm/transparent_hugepage/enabled"};
  for (const char* candidate : candidates) {
    struct stat info;
    if (stat(candidate, &info) != 0 || info.st_size <= 64) continue;
    std::string path = candidate;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    uint32_t size = 55;
    EXPECT_EQ(FileLoad(path.c_str(), &size, 1), nullptr);
    EXPECT_EQ(size, 55u);
    return;
  }
  GTEST_SKIP() << "no file with a short read on this host";
}
