/*
 * Exercises module names, loading, lookup and release against a temporary program folder. The
 * fixture points KESTREL_PROGRAM_DIR at that folder before each test body, so bare library names
 * resolve there. Loads of one library share a handle and are counted, so each successful
 * LoadLibraryW needs its own FreeLibrary.
 */
#include "platform/kernel/modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <filesystem>

#include "kernel_test_support.h"
#include "platform/kernel/last_error.h"

namespace {

// A shared object every host has: the C library, found through one of its entries.
std::string HostLibraryPath() {
  // If dladdr finds nothing, the zeroed info leaves dli_fname null and the caller gets an empty
  // string to assert on.
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&iconv_open), &info);
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

// Points the program folder at a temporary folder for one test.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KESTREL_PROGRAM_DIR", folder_.Host().c_str(), 1); }
  void TearDown() override { unsetenv("KESTREL_PROGRAM_DIR"); }
  TempFolder folder_;
};

}  // namespace

TEST_F(ProgramFolderTest, ModuleFileNameIsTheProgramInsideTheProgramFolder) {
  WCHAR path[1024];
  const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
  const std::u16string expected = folder_.Windows("platform_kernel_tests");
  EXPECT_EQ(std::u16string(path, length), expected);

  WCHAR small[8];
  // Eight units hold seven characters and the terminator; the result is the buffer size, not the
  // full length.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);  // cut and terminated
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small), expected.substr(0, 7));
}

TEST_F(ProgramFolderTest, BareNamesLoadFromTheProgramFolderWithoutAsciiCase) {
  const std::string library = HostLibraryPath();
  ASSERT_FALSE(library.empty());
  // The link gives a real library a mixed-case name, so a match has to ignore case.
  std::filesystem::create_symlink(library, folder_.Host("Helper.OVL"));

  HMODULE module = LoadLibraryW(u"helper.ovl");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"HELPER.ovl"), module);
  EXPECT_NE(GetProcAddress(module, "iconv_open"), nullptr);
  EXPECT_NE(GetProcAddressW(module, u"iconv_close"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // A second load is the same module with one more use.
  EXPECT_EQ(LoadLibraryW(u"Helper.ovl"), module);
  EXPECT_TRUE(FreeLibrary(module));
  // One of the two loads is still held, so the handle keeps working until the second release.
  EXPECT_NE(GetProcAddress(module, "iconv_open"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(u"helper.ovl"), nullptr);
}

TEST_F(ProgramFolderTest, MissingLibrariesAreReported) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Absent.ovl"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // This file is found but cannot be loaded, and gives the same error as an absent one.
  folder_.Write("Broken.ovl", "not a shared object");
  EXPECT_EQ(LoadLibraryW(u"Broken.ovl"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(nullptr));
}
