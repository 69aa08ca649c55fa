// The program's module and run-time libraries over dlopen.
#include "platform/kernel/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/code_pages.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_mapping.h"

// What an HMODULE points to. LoadLibraryW creates a library's record and FreeLibrary deletes it
// with the last use; the executable's record sits inside the table and is neither counted nor
// freed.
struct HostModule {
  void* library = nullptr;  // nullptr for the executable
  std::string host_path;
  // LoadLibraryW calls not yet matched by FreeLibrary, changed under the table's mutex. However
  // high it goes, the record holds a single dlopen reference.
  int uses = 0;
};

namespace {

struct ModuleTable {
  std::mutex mutex;
  // Keyed by the dlopen handle, which stays the same for one loaded file however its path was
  // spelled, so two spellings share one record.
  std::map<void*, HostModule*> by_library;
  HostModule executable;
};

ModuleTable& Modules() {
  static auto* table = new ModuleTable;
  return *table;
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  // readlink writes no NUL; its return value is the only measure of the path's length.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "/";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's path as the program sees it (KESTREL_PROGRAM_DIR moves its folder).
std::string ProgramPath() {
  const std::string executable = ExecutablePath();
  const char* folder = std::getenv("KESTREL_PROGRAM_DIR");
  if (folder == nullptr || *folder == '\0') return executable;
  std::string result = folder;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result + "/" + BaseName(executable);
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const size_t slash = path.find_last_of('/');
  // A slash at index 0 means the root folder: "/app" gives "/", where substr would give an empty
  // string.
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::string host_path;
  // The executable's record has no stored path; it is worked out on each call, so a changed
  // environment variable takes effect at once.
  if (module == nullptr || module == &Modules().executable) {
    host_path = ProgramPath();
  } else {
    std::lock_guard<std::mutex> lock(Modules().mutex);
    host_path = module->host_path;
  }
  const std::u16string windows = HostPathToWindows(host_path);
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The NUL needs room as well: a path of 5 units with size 5 copies 4, ends the text at index 4
  // and returns 5, while size 6 takes the whole path and also returns 5.
  if (windows.size() + 1 > size) {
    windows.copy(buffer, size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  windows.copy(buffer, windows.size());
  buffer[windows.size()] = 0;
  return static_cast<DWORD>(windows.size());
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  ModuleTable& table = Modules();
  if (name == nullptr) return &table.executable;
  // Only the last component counts, so a full path also finds a library of that file name loaded
  // from another folder. The handle returned adds no use and must not be balanced with
  // FreeLibrary.
  const std::string wanted = BaseName(
      HostPathFromWindowsUtf8(HostUtf16ToUtf8(std::u16string(name, HostWideLength(name)))));
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& [library, module] : table.by_library) {
    if (HostEqualNoAsciiCase(BaseName(module->host_path), wanted)) return module;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string utf8 = HostUtf16ToUtf8(std::u16string(name, HostWideLength(name)));
  const bool bare = utf8.find_first_of("\\/") == std::string::npos;
  const std::string path = HostPathFromWindowsUtf8(bare ? ProgramFolder() + "/" + utf8 : utf8);
  // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
  // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ModuleTable& table = Modules();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Looking up a new handle inserts a null entry, and the reference lets the branch below fill it
  // in place.
  HostModule*& module = table.by_library[library];
  if (module == nullptr) {
    module = new HostModule;
    module->library = library;
    module->host_path = path;
  } else {
    dlclose(library);  // dlopen counted it again; our own count keeps one reference
  }
  ++module->uses;
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // The executable's record has a null library, so looking up an entry in it fails with
  // ERROR_PROC_NOT_FOUND.
  if (module == nullptr || name == nullptr || module->library == nullptr) {
    SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* entry = dlsym(module->library, name);
  if (entry == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(entry);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const std::string narrow = HostUtf16ToUtf8(std::u16string(name, HostWideLength(name)));
  return GetProcAddress(module, narrow.c_str());
}

BOOL FreeLibrary(HMODULE module) {
  ModuleTable& table = Modules();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (module == nullptr || module->library == nullptr ||
      table.by_library.count(module->library) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--module->uses == 0) {
    // The entry goes before dlclose, since a later dlopen may return the same handle value and
    // must not find this record. The record itself is deleted last because both calls read its
    // library field.
    table.by_library.erase(module->library);
    dlclose(module->library);
    delete module;
  }
  return TRUE;
}
