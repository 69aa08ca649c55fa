// Replacing a file through a temporary copy when what is kept under the file's name is a symbolic
// link (a user's progress kept on another disk): the file the link leads to changes, the link
// stays a link, and no temporary file is left anywhere.
#include "common/file_replace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "kestrel-replace-XXXXXX";
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "saves");
    fs::create_directories(root_ / "other");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The program's spelling of a path under the root: backslashes.
  std::string ProgramPath(const fs::path& path) const {
    std::string text = path.string();
    for (char& c : text) {
      if (c == '/') c = '\\';
    }
    return text;
  }
  static void Write(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every ".new" file under the root.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.path().extension() == ".new") found.push_back(entry.path().string());
    }
    return found;
  }

  fs::path root_;
};

TEST_F(FileReplaceTest, WritesThroughLinksAndLeavesThemInPlace) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // link (under saves) -> target
    const char* existing;                                    // file under the root, or nullptr
    const char* written;                                     // where the new bytes must land
  };
  const Case cases[] = {
      {"no link", {}, "saves/system.dat", "saves/system.dat"},
      {"absolute link into another folder",
       {{"system.dat", "@/other/progress.dat"}},
       "other/progress.dat",
       "other/progress.dat"},
      {"relative link",
       {{"system.dat", "../other/progress.dat"}},
       "other/progress.dat",
       "other/progress.dat"},
      {"a link to a link",
       {{"system.dat", "middle.dat"}, {"middle.dat", "../other/last.dat"}},
       "other/last.dat",
       "other/last.dat"},
      {"a link that leads nowhere, into a folder that exists",
       {{"system.dat", "../other/new.dat"}},
       nullptr,
       "other/new.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "saves");
    fs::remove_all(root_ / "other");
    fs::create_directories(root_ / "saves");
    fs::create_directories(root_ / "other");
    if (c.existing != nullptr) Write(root_ / c.existing, "old contents");
    for (const auto& [link, target] : c.links) {
      std::string to = target;
      if (to[0] == '@') to = root_.string() + to.substr(1);
      fs::create_symlink(to, root_ / "saves" / link);
    }
    const std::string data = "new contents";
    FileReplaceFailure failure = FileReplaceFailure::kRename;
    ASSERT_EQ(FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), data.data(),
                          static_cast<std::uint32_t>(data.size()), &failure),
              1u);
    EXPECT_EQ(failure, FileReplaceFailure::kNone);
    EXPECT_EQ(Read(root_ / c.written), data);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(root_ / "saves" / link)) << link;
    }
    EXPECT_EQ(Read(root_ / "saves" / "system.dat"), data) << "read through the link";
    EXPECT_TRUE(Temporaries().empty());
  }
}

TEST_F(FileReplaceTest, ALinkIntoAMissingFolderOrALoopIsNotWrittenAndStays) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;
    DWORD error;
  };
  const Case cases[] = {
      {"into a missing folder", {{"system.dat", "../gone/progress.dat"}}, ERROR_PATH_NOT_FOUND},
      {"a loop",
       {{"system.dat", "back.dat"}, {"back.dat", "system.dat"}},
       ERROR_CANT_RESOLVE_FILENAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "saves");
    fs::create_directories(root_ / "saves");
    for (const auto& [link, target] : c.links) fs::create_symlink(target, root_ / "saves" / link);
    FileReplaceFailure failure = FileReplaceFailure::kNone;
    EXPECT_EQ(FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), "x", 1, &failure),
              0u);
    EXPECT_EQ(failure, FileReplaceFailure::kCreate);
    EXPECT_EQ(GetLastError(), c.error);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(root_ / "saves" / link)) << link;
      EXPECT_EQ(fs::read_symlink(root_ / "saves" / link), target) << link;
    }
    EXPECT_FALSE(fs::exists(root_ / "gone"));
    EXPECT_TRUE(Temporaries().empty());
  }
}

// The temporary file lies beside the file the link leads to: on another file system a rename
// from beside the link could never succeed.
TEST_F(FileReplaceTest, TheTemporaryLiesOnTheLinkedFilesDisk) {
  const fs::path shm = "/dev/shm";
  struct stat here {
  }, there{};
  if (stat(root_.c_str(), &here) != 0 || stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system (/dev/shm) beside " << root_;
  }
  const fs::path folder = shm / root_.filename();
  fs::create_directories(folder);
  Write(folder / "progress.dat", "old");
  fs::create_symlink(folder / "progress.dat", root_ / "saves" / "system.dat");
  const bool written =
      FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), "new", 3) == 1;
  const std::string contents = Read(folder / "progress.dat");
  const bool leftover = fs::exists(folder / "progress.dat.new");
  fs::remove_all(folder);
  EXPECT_TRUE(written);
  EXPECT_EQ(contents, "new");
  EXPECT_FALSE(leftover);
  EXPECT_TRUE(fs::is_symlink(root_ / "saves" / "system.dat"));
}

TEST_F(FileReplaceTest, LeftoverTemporariesGoBesideTheLinkAndBesideItsFile) {
  Write(root_ / "other" / "progress.dat", "kept");
  fs::create_symlink("../other/progress.dat", root_ / "saves" / "system.dat");
  for (const char* leftover : {"saves/system.dat.new", "other/progress.dat.new", "other/x.new"}) {
    Write(root_ / leftover, "half");
  }
  FileReplaceRemoveTemporary(ProgramPath(root_ / "saves" / "system.dat").c_str());
  EXPECT_EQ(Temporaries(), std::vector<std::string>{(root_ / "other" / "x.new").string()});
  EXPECT_EQ(Read(root_ / "other" / "progress.dat"), "kept");
  EXPECT_TRUE(fs::is_symlink(root_ / "saves" / "system.dat"));
}

// The save folder replaced by a plain file: the step and its reason survive the clean-up.
TEST_F(FileReplaceTest, TheCauseNamesTheStepAndThePlatformsReason) {
  Write(root_ / "plain", "not a folder");
  FileReplaceFailure failure = FileReplaceFailure::kNone;
  ASSERT_EQ(FileReplace(ProgramPath(root_ / "plain" / "save001.dat").c_str(), "x", 1, &failure),
            0u);
  EXPECT_EQ(FileReplaceCause(failure, GetLastError()),
            "the temporary file could not be created (a file stands where a folder must be)");
}

// A full disk and a file-size limit are told apart: each names its own cause.
TEST(FileReplaceCauseTest, FullDiskAndFileSizeLimitNameTheirOwnCause) {
  EXPECT_EQ(FileReplaceCause(FileReplaceFailure::kWrite, ERROR_DISK_FULL),
            "writing the temporary file failed (disk full)");
  EXPECT_EQ(FileReplaceCause(FileReplaceFailure::kWrite, ERROR_FILE_TOO_LARGE),
            "writing the temporary file failed (the file is larger than the process's "
            "file-size limit allows)");
}

}  // namespace
