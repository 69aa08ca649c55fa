// An archive the converter writes again is the same file to the host's users: it keeps the mode
// (and, as root, the owner) the user gave the one it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "converter/rlz_writer.h"
#include "platform/kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

TEST(RlzWriterAccess, ARewrittenArchiveKeepsItsModeAndOwner) {
  const fs::path folder =
      fs::temp_directory_path() / ("kestrel_rlz_access_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = (folder / "grpack_v.mlz").string();
  const std::u16string wide(path.begin(), path.end());
  auto write = [&](BYTE value) {
    CRlzWriter writer;
    return writer.Create(wide.c_str(), 1) && writer.AddStored("a.rbp", &value, 1) &&
           writer.Finish();
  };
  ASSERT_TRUE(write(1));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) ASSERT_EQ(chown(path.c_str(), 1234, 1234), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  ASSERT_TRUE(write(2));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "not written anew";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 1234u);
  }
  fs::remove_all(folder);
}

}  // namespace
