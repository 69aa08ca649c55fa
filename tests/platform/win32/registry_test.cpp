/*
 * Checks the registry calls against the text file that stands behind them. The fixture points
 * XDG_CONFIG_HOME at a temporary folder, so a test starts without a registry file and either
 * writes one through the API or lays one down by hand. Values are then read back through the query
 * call, which covers case, sizes, Shift-JIS conversion and what the file format has to refuse.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/win32/advapi32.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestrel_reg_XXXXXX";
    folder_ = mkdtemp(folder);
    // Must come before the first registry call of a test, as the file's path is built from this
    // variable.
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string folder_;
};

TEST_F(RegistryTest, ValuesWrittenByAnInstallerAreReadBack) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ORRERY\\STARDISC", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char value[] = "C:\\Games\\Starwell";
  // `sizeof value` counts the closing zero: 17 characters and the zero make 18 bytes, and that is
  // the size the queries below report.
  ASSERT_EQ(
      RegSetValueExA(key, "DataDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
      ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::string(HostRegistryFilePath()), folder_ + "/kestrel/registry");

  // Key paths and value names compare without regard to case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\orrery\\stardisc", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = REG_NONE;
  DWORD size = 0;
  // Without a data pointer the call only reports the type and the size.
  ASSERT_EQ(RegQueryValueExA(key, "datadir", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof value);
  char small[4];
  // Room for 4 bytes out of 18: the call fails but leaves the needed size in `smallSize`, so a
  // caller can allocate and ask again.
  DWORD smallSize = sizeof small;
  EXPECT_EQ(
      RegQueryValueExA(key, "DataDir", nullptr, &type, reinterpret_cast<BYTE*>(small), &smallSize),
      REG_ERROR_MORE_DATA);
  EXPECT_EQ(smallSize, sizeof value);
  char read[64] = {};
  // The size goes in as the room available and comes out as the bytes used, so it is set again
  // before each read.
  size = sizeof read;
  ASSERT_EQ(RegQueryValueExA(key, "DataDir", nullptr, &type, reinterpret_cast<BYTE*>(read), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(read, value);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size),
            REG_ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // A parent of an existing key exists; an unrelated key does not.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ORRERY", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &key),
            REG_ERROR_FILE_NOT_FOUND);
  // `key` still held the handle closed above, so null here shows that a failed open clears it.
  EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, HandWrittenFileWithJapaneseFolder) {
  fs::create_directories(folder_ + "/kestrel");
  // The comment line ends in LF and the key line in CRLF, so the reader has to skip the first and
  // drop the carriage return of the second. The unnamed stream closes at the end of this
  // statement, which puts the text on disk before the key is opened.
  std::ofstream(folder_ + "/kestrel/registry")
      << "; written by "
         "hand\n[HKEY_CURRENT_USER\\Software\\ORRERY\\STARDISC]\r\nDataDir=/ゲーム/星\n";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ORRERY\\STARDISC", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char read[64] = {};
  DWORD size = sizeof read;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "DataDir", nullptr, &type, reinterpret_cast<BYTE*>(read), &size),
            ERROR_SUCCESS);
  // Shift-JIS as the program keeps its texts: "/" ゲ(83 51) ー(81 5B) ム(83 80) "/" 星(90 AF).
  const std::string expected = "/\x83\x51\x81\x5B\x83\x80/\x90\xAF";
  EXPECT_EQ(std::string(read), expected);
  RegCloseKey(key);
}

// The file keeps one value a line: what a line cannot hold is refused, not stored so that it
// comes back as other keys; long values are kept whole.
TEST_F(RegistryTest, ValuesTheFileCannotHoldAreRefusedAndLongOnesKept) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ORRERY", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Passes size + 1 so that the closing zero belongs to the value, as REG_SZ callers do.
  auto set = [&](const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  };
  // Stored before the refused writes; reading it again at the end shows that they left the old
  // value alone.
  ASSERT_EQ(set("Folder", "/games/starwell"), ERROR_SUCCESS);
  struct Case {
    const char* what;
    const char* name;
    std::string value;
  };
  const Case refused[] = {
      {"line break in the value", "Folder", "/games/x\n[HKEY_CURRENT_USER\\Evil]"},
      {"carriage return in the value", "Folder", "/games/x\r"},
      {"line break in the name", "Fol\nder", "/games/y"},
      {"'=' in the name", "Fol=der", "/games/y"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(set(c.name, c.value), REG_ERROR_INVALID_PARAMETER) << c.what;
  }
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\A\nB", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &child, nullptr),
            REG_ERROR_INVALID_PARAMETER);
  // The second line of the first refused value looks like a key header. Had it reached the file,
  // this key would now exist.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Evil", 0, KEY_READ, &child),
            REG_ERROR_FILE_NOT_FOUND);

  // 7 + 5000 = 5007 characters, far beyond a line buffer of a few hundred or thousand bytes.
  const std::string longValue = "/games/" + std::string(5000, 'w');
  ASSERT_EQ(set("Long", longValue), ERROR_SUCCESS);
  for (const auto& [name, expected] :
       {std::pair<const char*, std::string>{"Folder", "/games/starwell"}, {"Long", longValue}}) {
    std::string read(longValue.size() + 16, '\0');
    DWORD size = static_cast<DWORD>(read.size());
    DWORD type = REG_NONE;
    ASSERT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(read.data()),
                               &size),
              ERROR_SUCCESS)
        << name;
    // The string is longer than the value, so c_str() is used to cut it at the closing zero.
    EXPECT_EQ(std::string(read.c_str()), expected) << name;
  }
  RegCloseKey(key);
}

// SetUp leaves the folder empty, so the lookup has no file to read and must answer that the key is
// not found.
TEST_F(RegistryTest, MissingFileMeansNoKeys) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ORRERY\\STARDISC", 0, KEY_READ, &key),
            REG_ERROR_FILE_NOT_FOUND);
}

}  // namespace
