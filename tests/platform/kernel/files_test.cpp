/*
 * Drives the file functions against real files in temporary folders and checks both the returned
 * values and the last error. The platform layer has to give Windows answers on a POSIX host: names
 * match without regard to ASCII case, a read-only attribute protects a file, and unreachable
 * paths, links and special files have fixed error codes. Most tests prepare the folder through
 * host paths, act through Windows paths and then look at the host side again. Some change state of
 * the whole process, such as the current folder, a resource limit or the listing of dead links,
 * and put it back before they end.
 */
#include "platform/kernel/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>


#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel_test_support.h"

namespace {

// Sharing and attributes are fixed, so the tests vary only the access and the disposition.
HANDLE Open(const std::u16string& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads from the current file pointer, not from the start. A failed read ends the loop just as the
// end of the file does, so the caller sees only what came before it.
std::string ReadAll(HANDLE file) {
  std::string contents;
  char chunk[7];  // odd size: several short reads
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
    contents.append(chunk, read);
  }
  return contents;
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void WriteText(HANDLE file, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ASSERT_EQ(written, text.size());
}

// Folders get a trailing slash to tell them from files. The result is empty both when nothing
// matches and when the search fails, so callers who care look at the last error. Names stay in the
// order the search gave them, and the tests compare that order too.
std::vector<std::string> FindAll(const std::u16string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(HostUtf16ToUtf8(data.cFileName) +
                    ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
  } while (FindNextFileW(search, &data));
  // A FALSE from FindNextFileW may also mean a failure, so the reason is checked, and before
  // FindClose can change the last error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  return names;
}

}  // namespace

TEST(FilesTest, DispositionsCreateOpenAndTruncateAsOnTheDevice) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;           // GetLastError after the call
    const char* contents;  // the file afterwards (nullptr: missing)
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.exists) folder.Write("f.bin", "old");
    // A value no case expects, so even a successful open must set the last error. CREATE_ALWAYS
    // and OPEN_ALWAYS report ERROR_ALREADY_EXISTS although they succeed.
    SetLastError(0xDEAD);
    // The file on disk is "f.bin", so the open has to find it in another case. When nothing
    // exists, the new file takes the spelling given here.
    HANDLE file = Open(folder.Windows("F.BIN"), GENERIC_READ | GENERIC_WRITE, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " " << c.exists;
    EXPECT_EQ(GetLastError(), c.error) << c.disposition << " " << c.exists;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (c.contents == nullptr) {
      // Both spellings are checked, as a refused open must not leave an empty file under either.
      EXPECT_FALSE(std::filesystem::exists(folder.Host("f.bin")));
      EXPECT_FALSE(std::filesystem::exists(folder.Host("F.BIN")));
    } else {
      // The existing file was opened, never a case variant created beside it.
      EXPECT_EQ(folder.Read(c.exists ? "f.bin" : "F.BIN"), c.contents);
    }
  }
}

TEST(FilesTest, MissingFoldersAndFoldersThemselves) {
  TempFolder folder;
  folder.MakeFolder("Sub");
  SetLastError(0);
  EXPECT_EQ(Open(folder.Windows("Nowhere\\f.txt"), GENERIC_READ, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Creating a file does not create the folders above it.
  EXPECT_EQ(Open(folder.Windows("Nowhere\\f.txt"), GENERIC_WRITE, CREATE_ALWAYS),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder cannot be opened as a file, and the error differs from that of a missing name.
  EXPECT_EQ(Open(folder.Windows("sub"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// A path that cannot be reached says why: a file standing where a folder must be and a chain
// of links without end each have their own error, apart from a folder that is simply missing.
TEST(FilesTest, UnreachablePathsNameWhatStandsInTheWay) {
  TempFolder folder;
  folder.Write("plain", "a file, not a folder");
  // The link names itself, so resolving it never ends at a file.
  std::filesystem::create_symlink("loop", folder.Host("loop"));
  folder.MakeFolder("sub");
  struct Case {
    const char* path;
    DWORD error;
  };
  const Case cases[] = {
      {"plain\\f.txt", ERROR_DIRECTORY},
      {"plain\\deeper\\f.txt", ERROR_DIRECTORY},
      {"loop", ERROR_CANT_RESOLVE_FILENAME},
      {"loop\\f.txt", ERROR_CANT_RESOLVE_FILENAME},
      {"nowhere\\f.txt", ERROR_PATH_NOT_FOUND},
      {"sub\\f.txt", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // The cause lies in the path, so opening and creating must report the same error.
    for (const DWORD disposition : {DWORD{OPEN_EXISTING}, DWORD{CREATE_ALWAYS}}) {
      if (disposition == CREATE_ALWAYS && c.error == ERROR_FILE_NOT_FOUND) continue;  // it is made
      SetLastError(0);
      EXPECT_EQ(Open(folder.Windows(c.path), GENERIC_READ | GENERIC_WRITE, disposition),
                INVALID_HANDLE_VALUE)
          << c.path;
      EXPECT_EQ(GetLastError(), c.error) << c.path << " " << disposition;
    }
  }
  // Creating a folder meets the same two obstacles and must name them in the same way.
  EXPECT_FALSE(CreateDirectoryW(folder.Windows("plain\\sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(CreateDirectoryW(folder.Windows("loop\\sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
}

TEST(FilesTest, ReadWriteAndFilePointer) {
  TempFolder folder;
  HANDLE file = Open(folder.Windows("data.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WriteText(file, "0123456789");
  EXPECT_EQ(GetFileSize(file, nullptr), 10u);

  // Four back from the end of ten bytes is position 6, so the read below gets only the last four.
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  EXPECT_EQ(ReadAll(file), "6789");
  // Reading at the end is not an error.
  char byte;
  // Starts at 99 to show that the call itself stores the 0.
  DWORD read = 99;
  EXPECT_TRUE(ReadFile(file, &byte, 1, &read, nullptr));
  EXPECT_EQ(read, 0u);

  // A seek before the start fails and leaves the pointer where it was.
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  // 2 - 3 would be -1, before the start. Moving by 0 from the current position then reads the
  // pointer back without changing it.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 2u);

  // A 64-bit position through the high half.
  LONG high = 0;
  // With a high half given, the two parts form one 64-bit distance, and the high part of the new
  // position is written back through the pointer.
  EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 0);
  // The file is cut at the file pointer, which the seek above left at 5.
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 5u);
  EXPECT_TRUE(FlushFileBuffers(file));
  CloseHandle(file);

  HANDLE reader = Open(folder.Windows("DATA.BIN"), GENERIC_READ, OPEN_EXISTING);
  DWORD written = 0;
  // The handle was opened for reading only. The contents read afterwards show that nothing was
  // written.
  EXPECT_FALSE(WriteFile(reader, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(reader), "01234");
  CloseHandle(reader);
}

// A write past the process's file-size limit (its signal ignored, as the programs do) keeps
// what fitted and fails with its own code, not the one of a full disk.
TEST(FilesTest, WritePastTheFileSizeLimitFailsAsTooLarge) {
  TempFolder folder;
  HANDLE file = Open(folder.Windows("big.bin"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process; when it is ignored, the write fails with an error
  // that can be translated.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  // Only the soft limit is lowered, so the old value can be set again without special rights.
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Of 6000 bytes 4096 fit. The call fails, yet the count must still report the part that was
  // written.
  const std::string bytes(6000, 'x');
  DWORD written = 0;
  SetLastError(ERROR_SUCCESS);
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // Taken at once, before the calls that restore the process can change it. The checks wait until
  // the limit and the signal are back, since both apply to the whole process.
  const DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  CloseHandle(file);
  EXPECT_FALSE(ok);
  EXPECT_EQ(written, 4096u);
  EXPECT_EQ(error, ERROR_FILE_TOO_LARGE);
  // A full disk keeps a code of its own, so the two causes can be told apart.
  EXPECT_EQ(HostErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
  EXPECT_EQ(folder.Read("big.bin").size(), 4096u);
}

TEST(FilesTest, StaleAndForeignHandlesAreRefused) {
  TempFolder folder;
  HANDLE file = Open(folder.Windows("x"), GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_TRUE(CloseHandle(file));
  SetLastError(0);
  // The same value is used again after its handle is closed; it must be recognised as stale for
  // closing and for writing.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
  // The address of a local variable was never given out as a handle, so it has to be refused as
  // well.
  int not_a_handle = 0;
  EXPECT_EQ(GetFileSize(&not_a_handle, nullptr), INVALID_FILE_SIZE);
}

TEST(FilesTest, ReadOnlyAttributeProtectsTheFile) {
  TempFolder folder;
  folder.Write("kestrel.cfg", "settings");
  const std::u16string path = folder.Windows("KESTREL.CFG");
  // A file with no special attribute reports NORMAL, not 0, and READONLY replaces that value when
  // it is set.
  EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_READONLY);

  // CREATE_ALWAYS would empty the file, so the refusal must come before anything is cut; the
  // contents are compared further down.
  EXPECT_EQ(Open(path, GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // On a POSIX host, deleting depends on the rights of the folder and not of the file, so the
  // attribute has to be checked separately.
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(folder.Read("kestrel.cfg"), "settings");

  // With the attribute lifted the delete goes through, and a file that is gone has no attributes
  // to read or set.
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST(FilesTest, FoldersAreCreatedListedAndRemoved) {
  TempFolder folder;
  const std::u16string data = folder.Windows("Data");
  EXPECT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
  // A name that differs only in case is the same folder.
  EXPECT_FALSE(CreateDirectoryW((folder.Windows("DATA")).c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last part of a path is created; the folder above it must exist.
  EXPECT_FALSE(CreateDirectoryW(folder.Windows("a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(folder.Windows("data").c_str()), FILE_ATTRIBUTE_DIRECTORY);

  folder.Write("Data/bgm.ogg", "");
  // A folder with something in it stays, even if that is only an empty file.
  EXPECT_FALSE(RemoveDirectoryW(data.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFileW(data.c_str()));  // a folder is no file
  // Folder and file are both given in another case, so each part of the path is matched, not just
  // the last.
  EXPECT_TRUE(DeleteFileW(folder.Windows("DATA\\BGM.OGG").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder.Windows("data").c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder.Host("Data")));
}

TEST(FilesTest, MoveAndCopyNeverLoseTheDestinationSilently) {
  TempFolder folder;
  folder.Write("save001.tmp", "new");
  folder.Write("save001.dat", "old");
  // The destination exists under another case and still blocks a plain move, leaving both files as
  // they were.
  EXPECT_FALSE(
      MoveFileW(folder.Windows("save001.tmp").c_str(), folder.Windows("SAVE001.DAT").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(folder.Read("save001.dat"), "old");
  EXPECT_TRUE(MoveFileExW(folder.Windows("save001.tmp").c_str(),
                          folder.Windows("SAVE001.DAT").c_str(), MOVEFILE_REPLACE_EXISTING));
  // After the replacement the file is read under its old lower-case name, so the upper-case
  // spelling passed to the call did not produce a second file.
  EXPECT_EQ(folder.Read("save001.dat"), "new");
  EXPECT_FALSE(std::filesystem::exists(folder.Host("save001.tmp")));

  // TRUE means fail if the target exists, and here the target is the source itself.
  EXPECT_FALSE(CopyFileW(folder.Windows("save001.dat").c_str(),
                         folder.Windows("save001.dat").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(
      CopyFileW(folder.Windows("save001.dat").c_str(), folder.Windows("copy.dat").c_str(), TRUE));
  EXPECT_EQ(folder.Read("copy.dat"), "new");
  // FALSE would allow overwriting, but there is no source. The listing below also shows that no
  // empty "x" was created.
  EXPECT_FALSE(CopyFileW(folder.Windows("missing").c_str(), folder.Windows("x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Nothing but the two files is left behind (no temporary copies).
  EXPECT_EQ(FindAll(folder.Windows("*")), (std::vector<std::string>{"copy.dat", "save001.dat"}));
}

TEST(FilesTest, SearchesMatchWildcardsWithoutAsciiCase) {
  TempFolder folder;
  // The names mix cases and include "x.rbp.bak", which has the extension in the middle and must
  // not match "*.rbp".
  for (const char* name : {"b.RBP", "a.rbp", "c.jbp", "README", "x.rbp.bak"}) {
    folder.Write(name, "12345");
  }
  folder.MakeFolder("Sub.rbp");
  // Folders match like files. The expected order is by byte value, so the capital S comes before
  // the small a.
  EXPECT_EQ(FindAll(folder.Windows("*.rbp")),
            (std::vector<std::string>{"Sub.rbp/", "a.rbp", "b.RBP"}));
  // The question mark stands for exactly one character, which leaves out "Sub.rbp".
  EXPECT_EQ(FindAll(folder.Windows("?.RBP")), (std::vector<std::string>{"a.rbp", "b.RBP"}));
  EXPECT_EQ(FindAll(folder.Windows("*.*")).size(), 6u);  // also names without a dot
  EXPECT_EQ(FindAll(folder.Windows("readme")), (std::vector<std::string>{"README"}));

  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(folder.Windows("A.RBP").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  // The time counts units of 100 ns from 1601, and the low half overflows after about 429 seconds,
  // so any present-day time has a high half other than 0.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(search);

  // No match in an existing folder and a folder that does not exist have different errors.
  EXPECT_EQ(FindFirstFileW(folder.Windows("*.ogg").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(folder.Windows("None\\*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A link that leads nowhere (a missing target, or itself): the device has no links, so such a
// path is a missing file there (a card not inserted); the desktop lists it as an empty file that
// cannot be opened, so a program walking a folder learns of it.
TEST(FilesTest, LinksLeadingNowhereAreMissingOnTheDeviceAndListedOnTheDesktop) {
  TempFolder folder;
  folder.Write("a.rbp", "12345");
  // Three links: one to a missing file, one to itself and one to a real file, so dead links can be
  // compared with a working one.
  ASSERT_EQ(symlink(folder.Host("gone.rbp").c_str(), folder.Host("lost.rbp").c_str()), 0);
  ASSERT_EQ(symlink("self.rbp", folder.Host("self.rbp").c_str()), 0);
  ASSERT_EQ(symlink(folder.Host("a.rbp").c_str(), folder.Host("linked.rbp").c_str()), 0);
  WIN32_FIND_DATAW data;

  ASSERT_FALSE(HostListsLinksLeadingNowhere());  // the device's way unless a program says
  EXPECT_EQ(FindAll(folder.Windows("*.rbp")), (std::vector<std::string>{"a.rbp", "linked.rbp"}));
  // The last name is the first one in another case, as a dead link must stay hidden however it is
  // spelled.
  for (const char* name : {"lost.rbp", "self.rbp", "LOST.RBP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindFirstFileW(folder.Windows(name).c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  HANDLE search = FindFirstFileW(folder.Windows("linked.rbp").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);  // a link that leads somewhere is its target
  // The size is that of the target's five bytes, not the length of the path stored in the link.
  EXPECT_EQ(data.nFileSizeLow, 5u);
  FindClose(search);

  // The switch reaches beyond this test, so it is turned off again below. The checks in between
  // are EXPECTs, which do not leave the test early and skip that.
  HostListLinksLeadingNowhere(true);
  EXPECT_EQ(FindAll(folder.Windows("*.rbp")),
            (std::vector<std::string>{"a.rbp", "linked.rbp", "lost.rbp", "self.rbp"}));
  search = FindFirstFileW(folder.Windows("self.rbp").c_str(), &data);
  EXPECT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 0u);
  FindClose(search);
  HostListLinksLeadingNowhere(false);
  EXPECT_EQ(CreateFileW(folder.Windows("self.rbp").c_str(), GENERIC_READ, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST(FilesTest, CurrentFolderInWindowsForm) {
  TempFolder folder;
  folder.MakeFolder("Work");
  // The current folder belongs to the whole process, so it is saved here and restored at the end
  // for the tests that follow.
  WCHAR saved[1024];
  ASSERT_GT(GetCurrentDirectoryW(1024, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.Windows("WORK").c_str()));
  // The folder was entered as "WORK", but the name reported must have the spelling on disk.
  const std::u16string expected = folder.Windows("Work");
  // Without a buffer, or with one that is too small, the result is the size needed including the
  // NUL. On success it is the length without the NUL, one less, which lets a caller tell the two
  // apart.
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), expected.size() + 1);
  WCHAR small[4];
  EXPECT_EQ(GetCurrentDirectoryW(4, small), expected.size() + 1);
  WCHAR buffer[1024];
  EXPECT_EQ(GetCurrentDirectoryW(1024, buffer), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  // Relative paths start from the current folder.
  HANDLE file = CreateFileW(u"relative.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(std::filesystem::exists(folder.Host("Work/relative.txt")));
  ASSERT_TRUE(SetCurrentDirectoryW(saved));
}

// Data is only ever read from regular files: a FIFO would block the open (or the first read)
// for ever and a device node would never end, so each special kind fails at once like a
// missing file, whatever the access asked for.
TEST(FilesTest, SpecialFilesFailAtOnceLikeMissingFiles) {
  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.Host("fifo.crx").c_str(), 0666), 0);
  // A link is judged by what it leads to, so this one must be refused like the FIFO itself.
  ASSERT_EQ(symlink(folder.Host("fifo.crx").c_str(), folder.Host("link.ogg").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", folder.Host("device.mlz").c_str()), 0);
  // Binding a UNIX socket to a path creates a socket file there, which is the third special kind
  // tested.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder.Host("socket.dat");
  // sun_path has a fixed size, so the path and its NUL must fit before they are copied.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* name;
    DWORD access;
    DWORD disposition;
  };
  const Case cases[] = {
      {"fifo.crx", GENERIC_READ, OPEN_EXISTING},    {"fifo.crx", GENERIC_WRITE, OPEN_ALWAYS},
      {"link.ogg", GENERIC_READ, OPEN_EXISTING},    {"device.mlz", GENERIC_READ, OPEN_EXISTING},
      {"socket.dat", GENERIC_READ, OPEN_EXISTING},  {"FIFO.CRX", GENERIC_READ, OPEN_EXISTING},
  };
  // Opening a FIFO with no other end can block, so a mistake here may show as a test that hangs.
  // The OPEN_ALWAYS case shows that a disposition that may create files gets the same refusal, and
  // the upper-case name that matching by case does not avoid it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(Open(folder.Windows(c.name), c.access, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  close(listener);
}
