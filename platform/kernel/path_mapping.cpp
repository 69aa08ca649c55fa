// Windows-form paths to host paths, matching each component without regard to ASCII case.
#include "platform/kernel/path_mapping.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/kernel/code_pages.h"

namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string Child(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "/" : folder + "/") + name;
}

// The entry of `folder` other than `name` itself that matches `name` without regard to ASCII
// case, the lowest in byte order; `name` itself when nothing matches.
std::string MatchComponentByCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return name;
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (HostEqualNoAsciiCase(candidate, name) && (!found || candidate < best)) {
      best = candidate;
      found = true;
    }
  }
  closedir(dir);
  return found ? best : name;
}

// The entry of `folder` that matches `name` without regard to ASCII case: an exact match first,
// else the lowest in byte order; `name` itself when nothing matches.
std::string MatchComponent(const std::string& folder, const std::string& name) {
  if (Exists(Child(folder, name))) return name;
  return MatchComponentByCase(folder, name);
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// Most paths a program opens are spelled as they are on disk, and most it probes but lacks sit in
// a folder that is: one or two look-ups answer those instead of one per component. Empty when
// the path needs the walk below.
std::string ResolveQuickly(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string folder;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) folder += "/" + components[i];
  if (folder.empty()) folder = "/";
  const std::string exact = Child(folder, components.back());
  if (Exists(exact)) return exact;
  if (folder != "/" && !Exists(folder)) return {};
  return Child(folder, MatchComponentByCase(folder, components.back()));
}

// Component by component from the root, each matched without regard to case.
std::string ResolveByComponent(const std::vector<std::string>& components) {
  std::string resolved;
  bool folder_missing = false;
  for (const std::string& part : components) {
    const std::string folder = resolved.empty() ? "/" : resolved;
    // Once a folder is missing nothing below it can exist; keep the rest as given.
    const std::string name = folder_missing ? part : MatchComponent(folder, part);
    resolved += "/" + name;
    if (!folder_missing && !Exists(resolved)) folder_missing = true;
  }
  if (resolved.empty()) resolved.assign(1, '/');
  return resolved;
}

}  // namespace

bool HostEqualNoAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

size_t HostWideLength(LPCWSTR text) {
  if (text == nullptr) return 0;
  return std::char_traits<char16_t>::length(text);
}

std::string HostUtf16ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

std::u16string HostUtf8ToUtf16(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string result(static_cast<size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string HostPathFromWindowsUtf8(const std::string& windows_path) {
  std::string path = windows_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.erase(0, 2);
    // "C:name" is relative to the drive's current folder; with one drive that is ours.
  }
  std::string base = path.empty() || path[0] != '/' ? CurrentFolder() : std::string("/");
  std::vector<std::string> components;
  {
    size_t start = 0;
    const std::string all = base + "/" + path;
    while (start <= all.size()) {
      size_t end = all.find('/', start);
      if (end == std::string::npos) end = all.size();
      std::string part = all.substr(start, end - start);
      if (part == "..") {
        if (!components.empty()) components.pop_back();
      } else if (!part.empty() && part != ".") {
        components.push_back(part);
      }
      start = end + 1;
    }
  }
  std::string resolved = ResolveQuickly(components);
  if (resolved.empty()) resolved = ResolveByComponent(components);
  if (path.size() > 1 && path.back() == '/' && resolved != "/") resolved += '/';
  return resolved;
}

std::string HostPathFromWindows(LPCWSTR path) {
  if (path == nullptr) return {};
  return HostPathFromWindowsUtf8(HostUtf16ToUtf8(std::u16string(path, HostWideLength(path))));
}

std::u16string HostPathToWindows(const std::string& host_path) {
  std::u16string result = HostUtf8ToUtf16(host_path);
  for (char16_t& c : result) {
    if (c == u'/') c = u'\\';
  }
  return result;
}
