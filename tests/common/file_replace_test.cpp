// Replacing a file through a temporary copy when what is kept under the file's name is a symbolic
// link (a user's progress kept on another disk): the file the link leads to changes, the link
// stays a link, and no temporary file is left anywhere.
#include "common/file_replace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/common/file_replace_test_support.h"

namespace {

namespace fs = std::filesystem;
using file_replace_test::ProgramPath;
using file_replace_test::Read;
using file_replace_test::Wide;
using file_replace_test::Write;

// Runs FileReplace and its companions against a real folder tree holding plain files, symbolic
// links, link loops, folders, FIFOs and sockets. A test arranges the tree under `root_`, passes a
// backslash path to the call, then checks the return value, the reported step, the last error and
// what is left on disk. The fixture makes a fresh root with two sibling folders, so that a link in
// one can lead into the other, and its scan for leftover temporaries backs most of the tests. The
// last error belongs to the latest failing call, so it is read before another host call can
// replace it.
class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = file_replace_test::NewRoot("kestrel-replace");
    fs::create_directories(root_ / "saves");
    fs::create_directories(root_ / "other");
  }
  // `remove_all` deletes a symbolic link itself and does not follow it, so link loops and links
  // out of the root are no obstacle here.
  void TearDown() override { fs::remove_all(root_); }

  // Every temporary file of FileReplace under the root.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    const std::string suffix = kFileReplaceSuffix;
    // The iterator does not descend through links to folders by default, so a loop cannot trap it,
    // but a file reached only through a link out of the root is not seen either.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      // The strict size comparison leaves out a file whose whole name is the suffix: a temporary
      // has the name of its target in front.
      if (name.size() > suffix.size() && name.ends_with(suffix)) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }

  fs::path root_;
};

TEST_F(FileReplaceTest, WritesThroughLinksAndLeavesThemInPlace) {
  // One arrangement of links. A leading '@' in a target stands for the root, whose name is known
  // only at run time; other targets are stored as they are and resolve from the link's own folder,
  // so "../other/progress.dat" in `saves` means `other/progress.dat` under the root.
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
    // The cases share one root and reuse the name system.dat. Without this reset `create_symlink`
    // would throw on the link left by the case before.
    fs::remove_all(root_ / "saves");
    fs::remove_all(root_ / "other");
    fs::create_directories(root_ / "saves");
    fs::create_directories(root_ / "other");
    if (c.existing != nullptr) Write(root_ / c.existing, "old contents");
    for (const auto& [link, target] : c.links) {
      std::string to = target;
      // "@/other/progress.dat" becomes the root's path followed by "/other/progress.dat", an
      // absolute target.
      if (to[0] == '@') to = root_.string() + to.substr(1);
      fs::create_symlink(to, root_ / "saves" / link);
    }
    const std::string data = "new contents";
    // Starts at a failure value on purpose: if a successful call left the variable untouched, the
    // check for `kNone` below would catch it.
    FileReplaceFailure failure = FileReplaceFailure::kRename;
    ASSERT_EQ(FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), data.data(),
                          static_cast<std::uint32_t>(data.size()), &failure),
              1u);
    EXPECT_EQ(failure, FileReplaceFailure::kNone);
    // Read at the real destination, not through the link. Had the rename landed on the link
    // instead, this file would still hold "old contents", or be missing in the case that starts
    // without one.
    EXPECT_EQ(Read(root_ / c.written), data);
    // In the chain case both links must survive, the middle one as well as the one the program
    // names.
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
    // Both cases fail at the same step, so the last error is what tells a missing folder from a
    // loop.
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
    // A link may be made before its target exists, which is how the loop is built: system.dat
    // leads to back.dat while that name is still free, then back.dat leads back to it.
    for (const auto& [link, target] : c.links) fs::create_symlink(target, root_ / "saves" / link);
    FileReplaceFailure failure = FileReplaceFailure::kNone;
    EXPECT_EQ(FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), "x", 1, &failure),
              0u);
    EXPECT_EQ(failure, FileReplaceFailure::kUnreachable);
    EXPECT_EQ(GetLastError(), c.error);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(root_ / "saves" / link)) << link;
      // Comparing the stored target as well catches a link that was removed and made again with
      // another target.
      EXPECT_EQ(fs::read_symlink(root_ / "saves" / link), target) << link;
    }
    // The missing folder must not be created on the way to a failed write.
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
  // Equal device numbers mean both folders lie on one file system, where a rename would succeed
  // from either side and the test would prove nothing.
  if (stat(root_.c_str(), &here) != 0 || stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system (/dev/shm) beside " << root_;
  }
  // Borrows the unique name `mkdtemp` gave the root, so runs at the same time do not share a
  // folder in /dev/shm.
  const fs::path folder = shm / root_.filename();
  fs::create_directories(folder);
  Write(folder / "progress.dat", "old");
  fs::create_symlink(folder / "progress.dat", root_ / "saves" / "system.dat");
  // The results are gathered into locals first, because this folder lies outside the root and
  // `TearDown` does not remove it. The checks follow once it is gone.
  const bool written =
      FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), "new", 3) == 1;
  const std::string contents = Read(folder / "progress.dat");
  // Looks for the exact temporary name, since `Temporaries()` walks the root alone and would miss
  // a file on the other disk.
  const bool leftover = fs::exists(folder / ("progress.dat" + std::string(kFileReplaceSuffix)));
  fs::remove_all(folder);
  EXPECT_TRUE(written);
  EXPECT_EQ(contents, "new");
  EXPECT_FALSE(leftover);
  EXPECT_TRUE(fs::is_symlink(root_ / "saves" / "system.dat"));
}

// Only the program's own temporary names go: a user's "progress.dat.new" beside the file a link
// leads to is the user's.
TEST_F(FileReplaceTest, LeftoverTemporariesGoBesideTheLinkAndBesideItsFile) {
  const std::string suffix = kFileReplaceSuffix;
  Write(root_ / "other" / "progress.dat", "kept");
  fs::create_symlink("../other/progress.dat", root_ / "saves" / "system.dat");
  // The first two names belong to the link and to the file it leads to, and must go. The third
  // belongs to an unrelated file x in the same folder, and must stay.
  for (const std::string& leftover :
       {"saves/system.dat" + suffix, "other/progress.dat" + suffix, "other/x" + suffix}) {
    Write(root_ / leftover, "half");
  }
  for (const char* user :
       {"other/progress.dat.new", "saves/system.dat.new", "other/progress.tmp"}) {
    Write(root_ / user, "the user's");
  }
  FileReplaceRemoveTemporary(ProgramPath(root_ / "saves" / "system.dat").c_str());
  // Comparing the whole list checks both sides at once: the two temporaries are gone, and a
  // clean-up that swept the folder by suffix would have taken x too.
  EXPECT_EQ(Temporaries(), std::vector<std::string>{(root_ / "other" / ("x" + suffix)).string()});
  for (const char* user :
       {"other/progress.dat.new", "saves/system.dat.new", "other/progress.tmp"}) {
    EXPECT_EQ(Read(root_ / user), "the user's") << user;
  }
  EXPECT_EQ(Read(root_ / "other" / "progress.dat"), "kept");
  EXPECT_TRUE(fs::is_symlink(root_ / "saves" / "system.dat"));
}

// What is no plain file is never replaced, neither where the path itself names it nor where a
// link leads: a rename would put a plain file in place of a device, pipe or socket.
TEST_F(FileReplaceTest, WhatIsNoPlainFileIsRefusedAndLeftAsItIs) {
  // A kind of node that is no plain file, with the type it must still have afterwards and the
  // error its refusal sets. A folder has an error of its own; the other kinds share one.
  struct Kind {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: this host does not allow it
    fs::file_type type;
    DWORD error;
  };
  const Kind kinds[] = {
      {"a character device",
       [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       fs::file_type::character, ERROR_BAD_FILE_TYPE},
      {"a FIFO", [](const fs::path& p) { return mkfifo(p.c_str(), 0666) == 0; },
       fs::file_type::fifo, ERROR_BAD_FILE_TYPE},
      {"a socket",
       [](const fs::path& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path must fit `sun_path` together with its NUL, or the `strcpy` below would run
         // past the array. A root with a long name therefore skips this kind.
         if (p.string().size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, p.c_str());
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound =
             fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         // Closing the descriptor does not remove the bound name, so the socket node stays on disk
         // for the test.
         if (fd >= 0) close(fd);
         return bound;
       },
       fs::file_type::socket, ERROR_BAD_FILE_TYPE},
      {"a folder", [](const fs::path& p) { return fs::create_directory(p); },
       fs::file_type::directory, ERROR_DIRECTORY_NOT_SUPPORTED},
  };
  for (const Kind& kind : kinds) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(kind.what) + (linked ? " a link leads to" : " at the path"));
      fs::remove_all(root_ / "saves");
      fs::remove_all(root_ / "other");
      fs::create_directories(root_ / "saves");
      fs::create_directories(root_ / "other");
      // Linked, the node lies in `other` and system.dat is a link to it; otherwise the node itself
      // is system.dat.
      const fs::path node = linked ? root_ / "other" / "node" : root_ / "saves" / "system.dat";
      // Making a device node usually needs privileges, so a host that refuses skips the kind
      // instead of failing the test.
      if (!kind.make(node)) {
        std::cout << "skipped: " << kind.what << " cannot be made here\n";
        continue;
      }
      struct stat before {};
      // `lstat` describes the node itself and does not open it, which matters for a FIFO, where an
      // open can block.
      ASSERT_EQ(lstat(node.c_str(), &before), 0);
      if (linked) fs::create_symlink("../other/node", root_ / "saves" / "system.dat");

      FileReplaceFailure failure = FileReplaceFailure::kNone;
      EXPECT_EQ(FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), "x", 1, &failure),
                0u);
      EXPECT_EQ(failure, FileReplaceFailure::kNotAFile);
      EXPECT_EQ(GetLastError(), kind.error);
      // The rename underneath refuses as well, for a write that found the place still empty.
      if (!linked && kind.type != fs::file_type::directory) {
        Write(root_ / "saves" / "other.dat", "new");
        EXPECT_FALSE(MoveFileExW(Wide(root_ / "saves" / "other.dat").c_str(), Wide(node).c_str(),
                                 MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
        fs::remove(root_ / "saves" / "other.dat");
      }
      struct stat after {};
      ASSERT_EQ(lstat(node.c_str(), &after), 0);
      EXPECT_EQ(fs::symlink_status(node).type(), kind.type);
      // The type alone would not show a node deleted and made again; the inode number and device
      // number are compared to catch that.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(root_ / "saves" / "system.dat"));
        EXPECT_EQ(fs::read_symlink(root_ / "saves" / "system.dat"), "../other/node");
      }
      EXPECT_TRUE(Temporaries().empty());
    }
  }
}

// Each real failure names its own reason, in words, and the step's reason survives the clean-up.
TEST_F(FileReplaceTest, TheCauseNamesTheStepAndThePlatformsReason) {
  // An arrangement, the file then written, and the full sentence expected for it: the step that
  // failed, with the platform's reason in brackets where the step alone does not say enough.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;  // given the root
    const char* file;                              // under the root
    const char* cause;
  };
  const Case cases[] = {
      {"the save folder replaced by a plain file",
       [](const fs::path& r) { Write(r / "plain", "not a folder"); }, "plain/save001.dat",
       "the place it must be written cannot be reached (a file stands where a folder must be)"},
      {"the file a link loop",
       [](const fs::path& r) {
         fs::create_symlink("b.dat", r / "saves" / "a.dat");
         fs::create_symlink("a.dat", r / "saves" / "b.dat");
       },
       "saves/a.dat",
       "the place it must be written cannot be reached (a chain of symbolic links that never "
       "ends)"},
      {"the save folder a link loop",
       [](const fs::path& r) {
         // Here the loop is in the folder part of the path, not in its last name as in the case
         // before, and the same words are expected.
         fs::create_symlink("loop2", r / "loop1");
         fs::create_symlink("loop1", r / "loop2");
       },
       "loop1/save001.dat",
       "the place it must be written cannot be reached (a chain of symbolic links that never "
       "ends)"},
      {"the file a link to a folder",
       [](const fs::path& r) { fs::create_symlink("../other", r / "saves" / "save001.dat"); },
       "saves/save001.dat", "a folder stands where a file must be, and it is left as it is"},
      {"the file a FIFO", [](const fs::path& r) { mkfifo((r / "saves" / "p").c_str(), 0666); },
       "saves/p", "a device, pipe or socket stands where a file must be, and it is left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The root is not reset between cases, so each arrangement uses names of its own. A new case
    // must not reuse one.
    c.arrange(root_);
    FileReplaceFailure failure = FileReplaceFailure::kNone;
    ASSERT_EQ(FileReplace(ProgramPath(root_ / c.file).c_str(), "x", 1, &failure), 0u);
    // The last error is read straight after the failed call, before anything else can set it.
    EXPECT_EQ(FileReplaceCause(failure, GetLastError()), c.cause);
  }
  EXPECT_TRUE(Temporaries().empty());
}

// A full disk and a file-size limit are told apart: each names its own cause.
TEST(FileReplaceCauseTest, FullDiskAndFileSizeLimitNameTheirOwnCause) {
  // The step and error code are passed in directly, so neither a full disk nor a fixture folder is
  // needed. Both texts open with the same step and differ in the bracketed reason.
  EXPECT_EQ(FileReplaceCause(FileReplaceFailure::kWrite, ERROR_DISK_FULL),
            "writing the temporary file failed (disk full)");
  EXPECT_EQ(FileReplaceCause(FileReplaceFailure::kWrite, ERROR_FILE_TOO_LARGE),
            "writing the temporary file failed (the file is larger than the process's "
            "file-size limit allows)");
}

}  // namespace
