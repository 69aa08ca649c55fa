// The INI cache over real files: loading once, serving reads from memory, writing back whole at
// IniFlush, and leaving the old file whole when the write fails.
#include "player/system/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell_test_support.h"

namespace {

namespace fs = std::filesystem;

class IniFile : public testing::Test {
 protected:
  void SetUp() override {
    IniReset();
    folder_ =
        fs::temp_directory_path() / ("kestrel-ini-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "kestrel.cfg";
    path_ = shell_test::WindowsForm(file_);
  }
  void TearDown() override {
    IniReset();
    // A test may have made the file read-only.
    fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add, ec_);
    fs::remove_all(folder_);
  }

  void WriteFile(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string ReadFile() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::int32_t Read(const char* section, const char* key) {
    return IniReadInt(section, key, -1, path_.c_str());
  }
  bool OnlyTheFileInItsFolder() const {
    return std::distance(fs::directory_iterator(folder_), fs::directory_iterator()) ==
           (fs::exists(file_) ? 1 : 0);
  }

  fs::path folder_;
  fs::path file_;
  std::string path_;
  std::error_code ec_;
};

TEST_F(IniFile, MissingFileReadsAsEmptyAndARunWithoutWritesCreatesNone) {
  EXPECT_EQ(Read("S", "k"), -1);
  char out[8];
  EXPECT_EQ(IniReadString("S", "k", "dflt", out, 7, path_.c_str()), 4u);
  EXPECT_STREQ(out, "dflt");
  EXPECT_EQ(IniFlush(), 1u);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(IniFile, FirstWriteToAMissingFileStartsItWithTheSectionLine) {
  EXPECT_EQ(IniWriteString("S", "k", "1", path_.c_str()), 1u);
  EXPECT_EQ(IniFlush(), 1u);
  EXPECT_EQ(ReadFile(), "[S]\r\nk=1\r\n");
  EXPECT_TRUE(OnlyTheFileInItsFolder());
}

TEST_F(IniFile, LoadsOnceAndWritesTheCacheBackWhole) {
  WriteFile("; kept\n[S]\nk=1\n[Other]\nx = y\r\nlast=1");
  EXPECT_EQ(Read("S", "k"), 1);
  // Later reads come from the cache, whatever happens to the file meanwhile; the path is
  // matched without regard to case.
  WriteFile("[S]\r\nk=2\r\n");
  std::string otherCase = path_;
  for (char& c : otherCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(IniReadInt("s", "K", -1, otherCase.c_str()), 1);
  EXPECT_EQ(IniWriteString("S", "k", "-5", path_.c_str()), 1u);
  EXPECT_EQ(IniWriteString("S", "new", "7", path_.c_str()), 1u);
  EXPECT_EQ(Read("S", "k"), -5);
  EXPECT_EQ(IniFlush(), 1u);
  EXPECT_EQ(ReadFile(), "; kept\r\n[S]\r\nnew=7\r\nk=-5\r\n[Other]\r\nx = y\r\nlast=1\r\n");
  EXPECT_TRUE(OnlyTheFileInItsFolder());
  // The cache is empty after the flush: the next read loads the file again.
  WriteFile("[S]\r\nk=3\r\n");
  EXPECT_EQ(Read("S", "k"), 3);
}

TEST_F(IniFile, ReadingAnotherFileDropsUnwrittenChanges) {
  WriteFile("[S]\r\nk=1\r\n");
  EXPECT_EQ(IniWriteString("S", "k", "2", path_.c_str()), 1u);
  const std::string other = shell_test::WindowsForm(folder_ / "other.cfg");
  EXPECT_EQ(IniReadInt("S", "k", -1, other.c_str()), -1);
  EXPECT_EQ(Read("S", "k"), 1);
}

TEST_F(IniFile, ResetForgetsTheCache) {
  WriteFile("[S]\r\nk=1\r\n");
  EXPECT_EQ(IniWriteString("S", "k", "2", path_.c_str()), 1u);
  IniReset();
  EXPECT_EQ(IniFlush(), 1u);
  EXPECT_EQ(ReadFile(), "[S]\r\nk=1\r\n");
}

// A write that fails must leave the old file whole, leave no temporary file behind and say so.
TEST_F(IniFile, FailedWriteLeavesTheOldFileAndIsReported) {
  const std::string old = "[S]\r\nk=1\r\n";
  WriteFile(old);
  ASSERT_EQ(IniWriteString("S", "k", "2", path_.c_str()), 1u);
  fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(IniFlush(), 0u);
  EXPECT_EQ(ReadFile(), old);
  EXPECT_TRUE(OnlyTheFileInItsFolder());
}

TEST_F(IniFile, FullDiskLeavesTheOldFileAndIsReported) {
  const std::string old = "[S]\r\nk=1\r\n";
  WriteFile(old);
  ASSERT_EQ(IniWriteString("S", "big", std::string(64 * 1024, 'v').c_str(), path_.c_str()), 1u);
  // The kernel refuses writes past the file-size limit as it refuses them on a full disk.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::uint32_t result = IniFlush();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(ReadFile(), old);
  EXPECT_TRUE(OnlyTheFileInItsFolder());
}

// A settings file there but not readable by the run (its mode, as another user's file): read as
// the defaults, and never written over. The run is a child without root's rights (nobody, when
// the tests run as root), so that the mode refuses it.
TEST_F(IniFile, AFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string user = "[MUSIC_CONFIG]\r\nMASTER_VOL=55\r\n[KEY_CONFIG]\r\nKEY_D=44\r\n";
  fs::permissions(folder_, fs::perms::all);
  for (const auto mode : {fs::perms::owner_write, fs::perms::none}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::remove(file_);
    WriteFile(user);
    if (geteuid() == 0) ASSERT_EQ(chown(file_.c_str(), 65534, 65534), 0);
    fs::permissions(file_, mode);
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
      IniReset();
      if (IniReadInt("MUSIC_CONFIG", "MASTER_VOL", 100, path_.c_str()) != 100) _exit(1);
      if (IniWriteString("MUSIC_CONFIG", "MASTER_VOL", "100", path_.c_str()) != 1) _exit(2);
      _exit(IniFlush() == 1 ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(), user);
    EXPECT_TRUE(OnlyTheFileInItsFolder());
  }
}

// Read, but no settings text (zeros where the disk lost its end): kept whole as kestrel.cfg.bad,
// the run plays with the defaults and its settings take the file's place at the end.
TEST_F(IniFile, AFileReadButNotParsedIsKeptAsBad) {
  const std::string damaged = std::string("[S]\r\nk=1\r\n") + std::string(16, '\0');
  WriteFile(damaged);
  EXPECT_EQ(Read("S", "k"), -1);
  ASSERT_EQ(IniWriteString("S", "k", "2", path_.c_str()), 1u);
  EXPECT_EQ(IniFlush(), 1u);
  EXPECT_EQ(ReadFile(), "[S]\r\nk=2\r\n");
  std::ifstream bad(folder_ / "kestrel.cfg.bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bad), {}), damaged);
}

}  // namespace
