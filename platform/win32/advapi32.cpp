/*
 * Keeps registry keys and their string values in one text file, with a [path] section for a key
 * and name=value lines below it. Opening, creating, querying and setting each load the whole file
 * under g_mutex, and a change writes it all back before the call returns; nothing is cached
 * between calls. An open key is only a path, looked up again on each use. The file holds UTF-8
 * while callers pass and get CP_ACP text, so strings are converted on the way in and out.
 */
#include "platform/win32/advapi32.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/code_pages.h"

// Allocated by the open and create calls and freed by RegCloseKey. If its section has gone from
// the file, a query finds nothing and a set makes the section again.
struct HostRegistryKey {
  std::string path;  // "HKEY_CURRENT_USER\Software\..." as written in the file
};

namespace {

constexpr const char* kRootName = "HKEY_CURRENT_USER";

// Sections in file order; each holds its values in file order.
using Values = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Values>>;

// Held from Load through Save, so that two threads changing different values do not write over
// each other's change.
std::mutex g_mutex;

std::string Lower(std::string s) {
  for (char& c : s) {
    // Only ASCII letters change. The bytes of a multi-byte UTF-8 character are 0x80 or above and
    // pass through, so other letters compare with their case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty variable counts as unset.
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/kestrel";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/kestrel";
}

// Parses the file into sections. A file that cannot be opened gives no lines and so an empty
// registry, which is the state before the first Save.
Sections Load() {
  Sections sections;
  std::ifstream in(HostRegistryFilePath());
  std::string line;
  while (std::getline(in, line)) {
    // Accepts files with CRLF line ends; the '\r' would otherwise hide the closing ']' or end up
    // in a value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.emplace_back(line.substr(1, line.size() - 2), Values{});
    } else if (!sections.empty()) {
      // Splits at the first '=', so "a=b=c" is the name "a" with the value "b=c". FitsOneLine
      // keeps '=' out of names for this reason.
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) {
        sections.back().second.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      }
    }
  }
  return sections;
}

// Writes a temporary file beside the real one and renames it over, so a write that fails leaves
// the old registry as it was.
bool Save(const Sections& sections) {
  // Makes the folder and its direct parent. The results of mkdir are ignored because the folders
  // usually exist already; a folder that is really missing shows up when the temporary file cannot
  // be opened.
  const std::string folder = ConfigFolder();
  ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
  const std::string path = HostRegistryFilePath();
  const std::string temp = path + ".tmp";
  std::ofstream out(temp, std::ios::trunc);
  for (const auto& [name, values] : sections) {
    out << '[' << name << "]\n";
    for (const auto& [key, value] : values) out << key << '=' << value << '\n';
  }
  out.close();  // a full disk shows up when the last lines are flushed
  // The stream's state covers a failed open, write or close.
  if (!out || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// The file holds one "name=value" a line: a line break in either, or '=' in a name, would come
// back as other keys or values.
bool FitsOneLine(const std::string& name, const std::string& value) {
  return name.find_first_of("=\r\n") == std::string::npos &&
         value.find_first_of("\r\n") == std::string::npos;
}

// Text from one code page to another, whatever its length; false when it does not convert.
bool Convert(UINT from, UINT to, LPCSTR text, const char* substitute, std::string* out) {
  out->clear();
  // Each direction runs twice, first to measure and then to convert. The length -1 makes the
  // counts include the NUL: "abc" measures 4 and is cut back to 3 at the end. Zero therefore means
  // failure, as even an empty text measures 1.
  const int wideLength = MultiByteToWideChar(from, 0, text, -1, nullptr, 0);
  if (wideLength <= 0) return false;
  std::u16string wide(static_cast<std::size_t>(wideLength), u'\0');
  if (MultiByteToWideChar(from, 0, text, -1, wide.data(), wideLength) != wideLength) return false;
  const int length = WideCharToMultiByte(to, 0, wide.c_str(), -1, nullptr, 0, substitute, nullptr);
  if (length <= 0) return false;
  std::string converted(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(to, 0, wide.c_str(), -1, converted.data(), length, substitute,
                          nullptr) != length) {
    return false;
  }
  converted.resize(static_cast<std::size_t>(length) - 1);  // the NUL
  *out = std::move(converted);
  return true;
}

std::string Utf8FromSjis(LPCSTR text) {
  std::string out;
  Convert(CP_ACP, CP_UTF8, text, nullptr, &out);
  return out;
}

std::string SjisFromUtf8(const std::string& text) {
  std::string out;
  // Characters that the code page lacks come out as '?', so a value can still be read, if not
  // exactly.
  Convert(CP_UTF8, CP_ACP, text.c_str(), "?", &out);
  return out;
}

// Joins the parent's path and the subkey. An empty result means a bad argument, which the callers
// report as an invalid parameter; a null or empty subkey names the parent itself.
std::string ChildPath(HKEY parent, LPCSTR subkey) {
  std::string base;
  if (parent == HKEY_CURRENT_USER) {
    base = kRootName;
  } else if (parent != nullptr) {
    base = parent->path;
  } else {
    return {};
  }
  // Trailing backslashes are dropped so that "Software\App\" and "Software\App" name one key. This
  // is done on the UTF-8 text, where a backslash byte cannot be part of a longer character.
  std::string sub;
  if (subkey != nullptr && !Convert(CP_ACP, CP_UTF8, subkey, nullptr, &sub)) return {};
  // A section line holds the whole path: a line break in it would start another line.
  if (sub.find_first_of("\r\n") != std::string::npos) return {};
  while (!sub.empty() && sub.back() == '\\') sub.pop_back();
  return sub.empty() ? base : base + "\\" + sub;
}

// The first section of that name wins. The pointer leads into `sections` and must not be used
// after a section is added, which can move them.
Values* FindSection(Sections& sections, const std::string& path) {
  for (auto& [name, values] : sections) {
    if (SameName(name, path)) return &values;
  }
  return nullptr;
}

}  // namespace

const char* HostRegistryFilePath() {
  // Keeps the returned pointer valid until the same thread calls this again, which Load and Save
  // also do.
  static thread_local std::string path;
  path = ConfigFolder() + "/registry";
  return path.c_str();
}

LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subkey, DWORD options, REGSAM access, HKEY* result) {
  if (result == nullptr) return REG_ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::string path = ChildPath(parent, subkey);
  if (path.empty()) return REG_ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  Sections sections = Load();
  // A key exists when it has its own section or a section below it.
  bool found = FindSection(sections, path) != nullptr;
  // The closing backslash keeps "Software\App" from matching a section named "Software\Apple".
  const std::string prefix = Lower(path) + "\\";
  for (const auto& section : sections) {
    if (Lower(section.first).compare(0, prefix.size(), prefix) == 0) found = true;
  }
  // The root opens even when the file is missing or empty.
  if (!found && !SameName(path, kRootName)) return REG_ERROR_FILE_NOT_FOUND;
  *result = new HostRegistryKey{path};
  return ERROR_SUCCESS;
}

// Adds an empty section for the key if it has none. Parents get no section of their own;
// RegOpenKeyExA finds them through the sections below them.
LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options,
                        REGSAM access, void* security, HKEY* result, DWORD* disposition) {
  if (result == nullptr) return REG_ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::string path = ChildPath(parent, subkey);
  if (path.empty()) return REG_ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  Sections sections = Load();
  const bool existed = FindSection(sections, path) != nullptr;
  if (!existed) {
    sections.emplace_back(path, Values{});
    // Leaves *result null, so the caller has no key to close.
    if (!Save(sections)) return REG_ERROR_WRITE_FAULT;
  }
  // 1 reports a new key and 2 one that was already there.
  if (disposition != nullptr) *disposition = existed ? 2u : 1u;
  *result = new HostRegistryKey{path};
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size) {
  if (key == nullptr || (data != nullptr && size == nullptr)) return REG_ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  Sections sections = Load();
  Values* values = FindSection(sections, key->path);
  if (values == nullptr) return REG_ERROR_FILE_NOT_FOUND;
  // A null name means the key's unnamed value, stored as a line that begins with '='.
  const std::string wanted = name != nullptr ? Utf8FromSjis(name) : std::string();
  for (const auto& [valueName, value] : *values) {
    if (!SameName(valueName, wanted)) continue;
    const std::string text = SjisFromUtf8(value);
    // Measured after conversion, since the lengths in UTF-8 and in the code page can differ, and
    // with the NUL.
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (type != nullptr) *type = REG_SZ;
    if (data == nullptr) {
      if (size != nullptr) *size = needed;
      return ERROR_SUCCESS;
    }
    // For "abc", 4 bytes are needed: a buffer of 3 gets nothing copied, *size set to 4 and
    // REG_ERROR_MORE_DATA. A null `data` asks for the size alone and succeeds.
    if (*size < needed) {
      *size = needed;
      return REG_ERROR_MORE_DATA;
    }
    std::memcpy(data, text.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
  }
  return REG_ERROR_FILE_NOT_FOUND;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size) {
  if (key == nullptr || type != REG_SZ || data == nullptr) return REG_ERROR_INVALID_PARAMETER;
  std::string sjis(reinterpret_cast<const char*>(data), size);
  // Cuts at the first NUL, so data is accepted with or without one: "abc" gives the same value
  // with size 3 or 4.
  sjis.resize(std::strlen(sjis.c_str()));
  std::string value;
  std::string valueName;
  if (!Convert(CP_ACP, CP_UTF8, sjis.c_str(), nullptr, &value) ||
      (name != nullptr && !Convert(CP_ACP, CP_UTF8, name, nullptr, &valueName)) ||
      !FitsOneLine(valueName, value)) {
    return REG_ERROR_INVALID_PARAMETER;
  }
  // Locked only now, as checking and converting the arguments touches no shared state.
  std::lock_guard<std::mutex> lock(g_mutex);
  Sections sections = Load();
  Values* values = FindSection(sections, key->path);
  if (values == nullptr) {
    sections.emplace_back(key->path, Values{});
    values = &sections.back().second;
  }
  bool replaced = false;
  // Goes on after a match, so repeated lines of one name all get the new value. The name keeps the
  // spelling it has in the file.
  for (auto& entry : *values) {
    if (SameName(entry.first, valueName)) {
      entry.second = value;
      replaced = true;
    }
  }
  if (!replaced) values->emplace_back(valueName, value);
  return Save(sections) ? ERROR_SUCCESS : REG_ERROR_WRITE_FAULT;
}

LSTATUS RegCloseKey(HKEY key) {
  // Neither of these was allocated by the open or create calls, so they must not reach delete.
  if (key == nullptr || key == HKEY_CURRENT_USER) return REG_ERROR_INVALID_PARAMETER;
  delete key;
  return ERROR_SUCCESS;
}
