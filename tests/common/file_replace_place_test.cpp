// What a replaced file keeps of the old one (its mode, its owner), what may stand in its place
// while it is written (a FIFO or folder put there between the look and the rename is never
// replaced), the copies of damaged files that never write over an earlier one, and the causes
// of failures named by what stands there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/file_error_text.h"
#include "common/file_keep_copy.h"
#include "common/file_replace.h"
#include "platform/kernel/kernel.h"
#include "tests/common/file_replace_test_support.h"

namespace {

namespace fs = std::filesystem;
using file_replace_test::ProgramPath;
using file_replace_test::Read;
using file_replace_test::Wide;
using file_replace_test::Write;

class FileReplacePlace : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = file_replace_test::NewRoot("kestrel-place");
    fs::create_directories(root_ / "saves");
  }
  void TearDown() override {
    HostTestBeforeRename(nullptr);
    HostTestRenameWithoutFlags(false);
    fs::remove_all(root_);
  }

  static struct stat Look(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
  }
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.path().filename().string().ends_with(kFileReplaceSuffix)) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }

  fs::path root_;
};

// The file written anew is the same file to the host's users: its mode, and (as root) its owner
// and group, whether FileReplace writes it, beside a link or through one, or the rename under it
// is called directly as the converter does, also where the host has no exchanging rename.
TEST_F(FileReplacePlace, TheNewFileTakesTheOldOnesModeAndOwner) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    mode_t mode;
    bool linked;        // the path is a link to the file
    bool direct;        // MoveFileExW of a temporary file, not FileReplace
    bool withoutFlags;  // a file system without exchanging renames
  };
  const Case cases[] = {
      {"mode 600", 0600, false, false, false},
      {"mode 640", 0640, false, false, false},
      {"mode 604 through a link", 0604, true, false, false},
      {"mode 600 by MoveFileExW", 0600, false, true, false},
      {"mode 640 without exchanging renames", 0640, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "saves");
    fs::create_directories(root_ / "saves");
    const fs::path file = root_ / "saves" / (c.linked ? "progress.dat" : "system.dat");
    Write(file, "old");
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (root) ASSERT_EQ(chown(file.c_str(), 1234, 1234), 0);
    if (c.linked) fs::create_symlink("progress.dat", root_ / "saves" / "system.dat");
    HostTestRenameWithoutFlags(c.withoutFlags);
    if (c.direct) {
      Write(root_ / "saves" / "new.tmp", "new");
      ASSERT_TRUE(MoveFileExW(Wide(root_ / "saves" / "new.tmp").c_str(), Wide(file).c_str(),
                              MOVEFILE_REPLACE_EXISTING));
    } else {
      ASSERT_EQ(FileReplace(ProgramPath(root_ / "saves" / "system.dat").c_str(), "new", 3), 1u);
    }
    HostTestRenameWithoutFlags(false);
    EXPECT_EQ(Read(file), "new");
    const struct stat after = Look(file);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (root) {
      EXPECT_EQ(after.st_uid, 1234u);
      EXPECT_EQ(after.st_gid, 1234u);
    }
    if (c.linked) EXPECT_TRUE(fs::is_symlink(root_ / "saves" / "system.dat"));
    EXPECT_TRUE(Temporaries().empty());
  }
  if (!root) std::cout << "owner rows not checked: the test runs without root's rights\n";
}

// What appears at the destination between the look and the rename (the hook runs in that very
// window): a FIFO, a device-like node or a folder in place of the old file, or where nothing
// was, is left as it is and the write fails naming it; a plain file put there is replaced.
TEST_F(FileReplacePlace, WhatIsPutInPlaceBetweenTheLookAndTheRenameIsNeverReplaced) {
  struct Case {
    const char* what;
    bool oldFile;     // a plain file there at the look
    const char* put;  // "fifo", "folder" or "file"
    DWORD error;
  };
  const Case cases[] = {
      {"a FIFO in place of the old file", true, "fifo", ERROR_BAD_FILE_TYPE},
      {"a FIFO where nothing was", false, "fifo", ERROR_BAD_FILE_TYPE},
      {"a folder in place of the old file", true, "folder", ERROR_DIRECTORY_NOT_SUPPORTED},
      {"a folder where nothing was", false, "folder", ERROR_DIRECTORY_NOT_SUPPORTED},
      {"a plain file where nothing was", false, "file", ERROR_SUCCESS},
  };
  static const Case* current = nullptr;
  static int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "saves");
    fs::create_directories(root_ / "saves");
    const fs::path target = root_ / "saves" / "save501.dat";
    if (c.oldFile) Write(target, "old");
    current = &c;
    calls = 0;
    HostTestBeforeRename([](const char* destination) {
      if (calls++ != 0) return;  // once: the window of the first look
      unlink(destination);
      if (std::strcmp(current->put, "fifo") == 0) {
        mkfifo(destination, 0666);
      } else if (std::strcmp(current->put, "folder") == 0) {
        mkdir(destination, 0777);
      } else {
        std::ofstream(destination, std::ios::binary) << "put there";
      }
    });
    FileReplaceFailure failure = FileReplaceFailure::kNone;
    const std::uint32_t written = FileReplace(ProgramPath(target).c_str(), "new", 3, &failure);
    const DWORD error = GetLastError();
    HostTestBeforeRename(nullptr);
    EXPECT_GE(calls, 1);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(written, 1u);
      EXPECT_EQ(Read(target), "new");
    } else {
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(failure, FileReplaceFailure::kNotAFile);
      EXPECT_EQ(error, c.error);
      const struct stat after = Look(target);
      EXPECT_EQ(std::strcmp(c.put, "fifo") == 0, S_ISFIFO(after.st_mode));
      EXPECT_EQ(std::strcmp(c.put, "folder") == 0, S_ISDIR(after.st_mode));
      // Nothing lies under the temporary name: neither the new file nor what was put there.
      EXPECT_TRUE(Temporaries().empty());
    }
  }
}

// The same window, many times over, with the FIFO put there by another thread at any moment: the
// FIFO is never replaced, and a write either lands whole or fails naming it.
TEST_F(FileReplacePlace, AFifoSwappedInAtAnyMomentIsNeverReplaced) {
  const fs::path target = root_ / "saves" / "save501.dat";
  const fs::path fifo = root_ / "fifo";
  int replaced = 0;
  for (int round = 0; round < 300; ++round) {
    fs::remove(target);
    Write(target, "old");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const ino_t node = Look(fifo).st_ino;
    std::thread swapper([&] { rename(fifo.c_str(), target.c_str()); });
    FileReplace(ProgramPath(target).c_str(), "new", 3);
    swapper.join();
    struct stat after {};
    if (lstat(target.c_str(), &after) == 0 && !S_ISFIFO(after.st_mode)) {
      // The FIFO went in first and was replaced, or lies elsewhere: either is a fault.
      const bool fifoGone = lstat(fifo.c_str(), &after) != 0;
      replaced += fifoGone ? 1 : 0;
      if (!fifoGone) fs::remove(fifo);
    } else {
      EXPECT_EQ(after.st_ino, node);
    }
    EXPECT_TRUE(Temporaries().empty());
  }
  EXPECT_EQ(replaced, 0);
}

// A copy of a damaged file takes the first free name and never writes over anything there: an
// earlier copy, a link (also one leading nowhere), a FIFO, a folder.
TEST_F(FileReplacePlace, ACopyTakesTheNextFreeNameAndWritesOverNothing) {
  const fs::path base = root_ / "saves" / "system.dat.bad";
  const fs::path damaged = root_ / "saves" / "system.dat";
  Write(damaged, "damaged");
  ASSERT_EQ(chmod(damaged.c_str(), 0600), 0);
  Write(base, "first damage");
  ASSERT_EQ(mkfifo((root_ / "saves" / "system.dat.bad.1").c_str(), 0666), 0);
  fs::create_symlink("nowhere/at/all", root_ / "saves" / "system.dat.bad.2");
  fs::create_directory(root_ / "saves" / "system.dat.bad.3");

  const std::string kept =
      FileKeepCopy(ProgramPath(base).c_str(), "second", 6, ProgramPath(damaged).c_str());
  EXPECT_EQ(kept, ProgramPath(base) + ".4");
  EXPECT_EQ(Read(root_ / "saves" / "system.dat.bad.4"), "second");
  EXPECT_EQ(Look(root_ / "saves" / "system.dat.bad.4").st_mode & 0777, 0600u)
      << "a copy of a private file is private";
  EXPECT_EQ(Read(base), "first damage");
  EXPECT_TRUE(S_ISFIFO(Look(root_ / "saves" / "system.dat.bad.1").st_mode));
  EXPECT_EQ(fs::read_symlink(root_ / "saves" / "system.dat.bad.2"), "nowhere/at/all");
  EXPECT_FALSE(fs::exists(root_ / "saves" / "nowhere"));
  EXPECT_TRUE(fs::is_directory(root_ / "saves" / "system.dat.bad.3"));

  // The next one takes the next name; without any copy there, the plain name.
  EXPECT_EQ(FileKeepCopy(ProgramPath(base).c_str(), "third", 5, nullptr), ProgramPath(base) + ".5");
  EXPECT_EQ(Read(root_ / "saves" / "system.dat.bad.4"), "second");
  EXPECT_EQ(FileKeepCopy(ProgramPath(root_ / "saves" / "kestrel.cfg.bad").c_str(), "x", 1, nullptr),
            ProgramPath(root_ / "saves" / "kestrel.cfg.bad"));
  EXPECT_TRUE(Temporaries().empty());
}

// A file put at the copy's name between the look and the rename is not written over either: the
// copy takes the next name.
TEST_F(FileReplacePlace, ACopyNeverTakesTheNameOfAFilePutThereMeanwhile) {
  static int calls = 0;
  calls = 0;
  HostTestBeforeRename([](const char* destination) {
    if (calls++ == 0) std::ofstream(destination, std::ios::binary) << "put there";
  });
  const fs::path base = root_ / "saves" / "system.dat.bad";
  const std::string kept = FileKeepCopy(ProgramPath(base).c_str(), "copy", 4, nullptr);
  HostTestBeforeRename(nullptr);
  EXPECT_EQ(kept, ProgramPath(base) + ".1");
  EXPECT_EQ(Read(base), "put there");
  EXPECT_EQ(Read(root_ / "saves" / "system.dat.bad.1"), "copy");
  EXPECT_TRUE(Temporaries().empty());
}

// Also on a file system without exclusive renames, and when every name is taken.
TEST_F(FileReplacePlace, ACopyWithoutExclusiveRenamesAndWithEveryNameTaken) {
  const fs::path base = root_ / "saves" / "kestrel.cfg.bad";
  Write(base, "first");
  HostTestRenameWithoutFlags(true);
  EXPECT_EQ(FileKeepCopy(ProgramPath(base).c_str(), "second", 6, nullptr),
            ProgramPath(base) + ".1");
  HostTestRenameWithoutFlags(false);
  EXPECT_EQ(Read(base), "first");
  EXPECT_EQ(Read(root_ / "saves" / "kestrel.cfg.bad.1"), "second");

  for (std::uint32_t n = 2; n < kMostKeptCopies; ++n) {
    Write(root_ / "saves" / ("kestrel.cfg.bad." + std::to_string(n)), "kept");
  }
  EXPECT_EQ(FileKeepCopy(ProgramPath(base).c_str(), "more", 4, nullptr), "");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read(base), "first");
  EXPECT_TRUE(Temporaries().empty());
}

// Each failure names its step and what stands there, in the platform's words only.
TEST_F(FileReplacePlace, EachCauseNamesWhatStandsThere) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;  // given the saves folder
    const char* file;
    const char* cause;
  };
  const std::string temporary = std::string("save501.dat") + kFileReplaceSuffix;
  const Case cases[] = {
      {"a folder at the temporary name",
       [&](const fs::path& s) { fs::create_directory(s / temporary); }, "save501.dat",
       "its temporary file (the same name + .kestrel-writing) could not be created (a folder "
       "stands where a file must be)"},
      {"a FIFO at the temporary name",
       [&](const fs::path& s) { mkfifo((s / temporary).c_str(), 0666); }, "save501.dat",
       "its temporary file (the same name + .kestrel-writing) could not be created (a device, "
       "pipe or socket stands where a file must be)"},
      {"the save a link loop",
       [](const fs::path& s) {
         fs::create_symlink("save502.dat", s / "save501.dat");
         fs::create_symlink("save501.dat", s / "save502.dat");
       },
       "save501.dat",
       "the place it must be written cannot be reached (a chain of symbolic links that never "
       "ends)"},
      {"the save folder missing", [](const fs::path& s) { fs::remove_all(s); }, "save501.dat",
       "the place it must be written cannot be reached (folder missing)"},
      {"a FIFO in the save's place",
       [](const fs::path& s) { mkfifo((s / "save501.dat").c_str(), 0666); }, "save501.dat",
       "a device, pipe or socket stands where a file must be, and it is left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "saves");
    fs::create_directories(root_ / "saves");
    c.arrange(root_ / "saves");
    FileReplaceFailure failure = FileReplaceFailure::kNone;
    ASSERT_EQ(FileReplace(ProgramPath(root_ / "saves" / c.file).c_str(), "x", 1, &failure), 0u);
    EXPECT_EQ(FileReplaceCause(failure, GetLastError()), c.cause);
  }
}

// A read-only file system has words of its own, for a replace and for a folder to be made.
TEST_F(FileReplacePlace, AReadOnlyFileSystemIsNamedAsSuch) {
  const fs::path mounted = root_ / "readonly";
  fs::create_directories(mounted);
  if (geteuid() != 0 || mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "no read-only file system can be mounted here (needs root and mount)";
  }
  Write(mounted / "system.dat", "old");
  const bool readOnly =
      mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  FileReplaceFailure failure = FileReplaceFailure::kNone;
  const std::uint32_t written =
      FileReplace(ProgramPath(mounted / "system.dat").c_str(), "new", 3, &failure);
  const std::string cause = FileReplaceCause(failure, GetLastError());
  const BOOL made = CreateDirectoryW(Wide(mounted / "save").c_str(), nullptr);
  const std::string folderCause = DescribeFileError(GetLastError());
  const std::string contents = Read(mounted / "system.dat");
  umount2(mounted.c_str(), MNT_DETACH);
  ASSERT_TRUE(readOnly) << "the tmpfs could not be made read-only";
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(cause,
            "its temporary file (the same name + .kestrel-writing) could not be created (the "
            "disk that holds it is mounted read-only)");
  EXPECT_EQ(made, FALSE);
  EXPECT_EQ(folderCause, "the disk that holds it is mounted read-only");
  EXPECT_EQ(contents, "old");
}

// A file that is there but cannot be read: what stands there, also where a link leads.
TEST_F(FileReplacePlace, AnUnreadableFileNamesWhatStandsThere) {
  const fs::path saves = root_ / "saves";
  fs::create_directory(saves / "folder");
  mkfifo((saves / "fifo").c_str(), 0666);
  fs::create_symlink("fifo", saves / "to-fifo");
  fs::create_symlink("folder", saves / "to-folder");
  fs::create_symlink("/dev/null", saves / "to-device");
  fs::create_symlink("loop", saves / "loop");
  Write(saves / "plain", "x");
  struct Case {
    const char* name;
    DWORD error;  // the read's own
    const char* words;
  };
  const Case cases[] = {
      {"folder", ERROR_ACCESS_DENIED, "a folder stands where a file must be"},
      {"to-folder", ERROR_ACCESS_DENIED, "a folder stands where a file must be"},
      {"fifo", ERROR_FILE_NOT_FOUND, "a device, pipe or socket stands where a file must be"},
      {"to-fifo", ERROR_FILE_NOT_FOUND, "a device, pipe or socket stands where a file must be"},
      {"to-device", ERROR_FILE_NOT_FOUND, "a device, pipe or socket stands where a file must be"},
      {"loop", ERROR_FILE_NOT_FOUND, "a chain of symbolic links that never ends"},
      {"plain", ERROR_ACCESS_DENIED, "permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeUnreadableFile(ProgramPath(saves / c.name).c_str(), c.error), c.words);
  }
}

}  // namespace
