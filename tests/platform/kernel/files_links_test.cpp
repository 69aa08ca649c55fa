// Symbolic links at a name a program deletes or creates anew: the link is what is deleted, and a
// new file is never made through one; what a link leads to is never touched either way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kernel_test_support.h"
#include "platform/kernel/files.h"

namespace {

namespace fs = std::filesystem;

mode_t Kind(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

struct LinkCase {
  const char* what;
  std::function<void(const TempFolder&)> make;  // "to" below, and the link "name" to it
  mode_t kind;                                  // what "to" is afterwards (0: nothing)
  const char* contents;                         // a plain file's bytes afterwards
};

const LinkCase kLinks[] = {
    {"a link to a plain file",
     [](const TempFolder& f) {
       f.Write("to", "kept");
       fs::create_symlink(f.Host("to"), f.Host("name"));
     },
     S_IFREG, "kept"},
    {"a link to a read-only file",
     [](const TempFolder& f) {
       f.Write("to", "kept");
       fs::permissions(f.Host("to"), fs::perms::owner_read);
       fs::create_symlink(f.Host("to"), f.Host("name"));
     },
     S_IFREG, "kept"},
    {"a link that leads nowhere",
     [](const TempFolder& f) { fs::create_symlink(f.Host("to"), f.Host("name")); }, 0, nullptr},
    {"a link into a missing folder",
     [](const TempFolder& f) { fs::create_symlink(f.Host("to/deeper"), f.Host("name")); }, 0,
     nullptr},
    {"a link to itself", [](const TempFolder& f) { fs::create_symlink("name", f.Host("name")); }, 0,
     nullptr},
    {"a link to a folder",
     [](const TempFolder& f) {
       f.MakeFolder("to");
       fs::create_symlink(f.Host("to"), f.Host("name"));
     },
     S_IFDIR, nullptr},
    {"a link to a FIFO",
     [](const TempFolder& f) {
       ASSERT_EQ(mkfifo(f.Host("to").c_str(), 0666), 0);
       fs::create_symlink(f.Host("to"), f.Host("name"));
     },
     S_IFIFO, nullptr},
};

void ExpectLeftAlone(const TempFolder& folder, const LinkCase& c) {
  EXPECT_EQ(Kind(folder.Host("to")), c.kind);
  if (c.contents != nullptr) EXPECT_EQ(folder.Read("to"), c.contents);
  if (c.kind == S_IFDIR) EXPECT_TRUE(fs::is_empty(folder.Host("to")));
}

TEST(FilesLinksTest, DeletingALinkDeletesTheLinkWhateverItLeadsTo) {
  for (const LinkCase& c : kLinks) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    c.make(folder);
    EXPECT_TRUE(DeleteFileW(folder.Windows("name").c_str()));
    EXPECT_EQ(Kind(folder.Host("name")), 0u);
    ExpectLeftAlone(folder, c);
  }
  // What is no file and no link stays; so does what is not there.
  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.Host("fifo").c_str(), 0666), 0);
  EXPECT_FALSE(DeleteFileW(folder.Windows("fifo").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
  EXPECT_EQ(Kind(folder.Host("fifo")), S_IFIFO);
  EXPECT_FALSE(DeleteFileW(folder.Windows("missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FilesLinksTest, ANewFileIsNeverCreatedThroughALink) {
  for (const LinkCase& c : kLinks) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    c.make(folder);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateFileW(folder.Windows("name").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Kind(folder.Host("name")), S_IFLNK);
    ExpectLeftAlone(folder, c);
  }
}

}  // namespace
