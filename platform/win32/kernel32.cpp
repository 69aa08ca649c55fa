/*
 * Takes file calls with narrow strings, converts their paths from the CP_ACP code page to UTF-16
 * and passes them to the wide versions. Attribute queries and searches also mark symbolic links of
 * the host with FILE_ATTRIBUTE_REPARSE_POINT. A search result carries a bare name, so
 * FindFirstFileA stores the host folder under the search handle, and FindNextFileA looks it up
 * there until the search runs out.
 */
#include "platform/win32/kernel32.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/kernel/path_mapping.h"

namespace {

// The first call returns the length with its terminator, the second fills the string: "abc" gives
// n = 4, and the resize then cuts the terminator off. Null or unconvertible text becomes an empty
// string, so the wide calls never get a null path from here.
std::u16string Wide(LPCSTR text) {
  if (text == nullptr) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::u16string out(n > 0 ? n : 1, u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(HostWideLength(out.c_str()));
  return out;
}

// `size` must be at least 1, since the last byte is always set to zero. A failed conversion leaves
// an empty string.
void Narrow(LPCWSTR text, LPSTR out, int size) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, "?", nullptr);
  if (n <= 0 && size > 0) out[0] = '\0';
  out[size - 1] = '\0';
}

bool IsSymbolicLink(const std::string& hostPath) {
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and never report one. A path that
  // cannot be examined counts as no link.
  return lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The folder of each open search, to look at its entries' links. Searches run on whichever thread
// calls (the conversion job searches on its worker thread): one lock guards the table.
std::mutex g_searchFoldersLock;
// Call with g_searchFoldersLock held, and do not keep the reference beyond it.
std::unordered_map<HANDLE, std::string>& SearchFolders() {
  static std::unordered_map<HANDLE, std::string> folders;
  return folders;
}

void RememberSearchFolder(HANDLE search, const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_searchFoldersLock);
  // Assignment replaces the old folder when a later search gets the same handle value.
  SearchFolders()[search] = folder;
}

// Returns a copy, so the result stays valid after the lock is released and other threads change
// the table.
std::string SearchFolderOf(HANDLE search) {
  std::lock_guard<std::mutex> lock(g_searchFoldersLock);
  auto it = SearchFolders().find(search);
  return it != SearchFolders().end() ? it->second : ".";
}

void ForgetSearchFolder(HANDLE search) {
  std::lock_guard<std::mutex> lock(g_searchFoldersLock);
  SearchFolders().erase(search);
}

void ConvertFindData(const WIN32_FIND_DATAW& w, const std::string& folder, LPWIN32_FIND_DATAA a) {
  a->dwFileAttributes = w.dwFileAttributes;
  a->ftCreationTime = w.ftCreationTime;
  a->ftLastAccessTime = w.ftLastAccessTime;
  a->ftLastWriteTime = w.ftLastWriteTime;
  a->nFileSizeHigh = w.nFileSizeHigh;
  a->nFileSizeLow = w.nFileSizeLow;
  a->dwReserved0 = 0;
  a->dwReserved1 = 0;
  Narrow(w.cFileName, a->cFileName, MAX_PATH);
  a->cAlternateFileName[0] = '\0';
  // The link test uses the wide name: in the narrowed one a character outside the code page has
  // become "?", which would name another file.
  const std::string name = HostUtf16ToUtf8(std::u16string(w.cFileName));
  if (IsSymbolicLink(folder + "/" + name)) a->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags_and_attributes, HANDLE template_file) {
  // The temporary string lives until the whole call has returned, so the pointer stays valid
  // throughout.
  return CreateFileW(Wide(path).c_str(), access, share_mode, security, disposition,
                     flags_and_attributes, template_file);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  return CreateDirectoryW(Wide(path).c_str(), security);
}

BOOL DeleteFileA(LPCSTR path) { return DeleteFileW(Wide(path).c_str()); }

BOOL MoveFileExA(LPCSTR existing, LPCSTR new_path, DWORD flags) {
  return MoveFileExW(Wide(existing).c_str(), Wide(new_path).c_str(), flags);
}

DWORD GetFileAttributesA(LPCSTR path) {
  const std::u16string wide = Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  // The failure value is passed on unchanged, without a link test.
  if (attributes != INVALID_FILE_ATTRIBUTES && IsSymbolicLink(HostPathFromWindows(wide.c_str()))) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return attributes;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  const std::u16string wide = Wide(pattern);
  WIN32_FIND_DATAW w;
  HANDLE search = FindFirstFileW(wide.c_str(), &w);
  if (search == INVALID_HANDLE_VALUE) return search;
  std::string folder = HostPathFromWindows(wide.c_str());
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  RememberSearchFolder(search, folder);
  ConvertFindData(w, folder, data);
  return search;
}

BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data) {
  WIN32_FIND_DATAW w;
  if (!FindNextFileW(search, &w)) {
    ForgetSearchFolder(search);
    return FALSE;
  }
  ConvertFindData(w, SearchFolderOf(search), data);
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD buffer_length, LPSTR buffer) {
  WCHAR wide[4096];
  const DWORD n = GetCurrentDirectoryW(4096, wide);
  if (n == 0 || n >= 4096) return 0;
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, "?", nullptr);
  if (needed <= 0) return 0;
  // For the 7 characters of "C:\game" `needed` is 8: a buffer of 8 is filled and 7 returned, while
  // a smaller or null one stays untouched and 8 is returned. 0 means failure.
  if (buffer == nullptr || static_cast<DWORD>(needed) > buffer_length) {
    return static_cast<DWORD>(needed);
  }
  WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, needed, "?", nullptr);
  return static_cast<DWORD>(needed - 1);
}

HMODULE LoadLibraryA(LPCSTR name) { return LoadLibraryW(Wide(name).c_str()); }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The caller must set dwOSVersionInfoSize first; a smaller structure is refused before anything
  // is written to it. The version reported is fixed, whatever the host.
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = '\0';
  return TRUE;
}
