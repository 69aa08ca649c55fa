// What the tests of replacing a file share: a fresh folder to work in, the program's spelling of
// a path (backslashes, and as the wide text the host calls take), and writing and reading a whole
// file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace file_replace_test {

// A new folder of its own under the host's temporary folder, named `prefix-XXXXXX`.
inline std::filesystem::path NewRoot(const std::string& prefix) {
  std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
  return mkdtemp(pattern.data());
}

// The program's spelling of a path under the root: backslashes.
inline std::string ProgramPath(const std::filesystem::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}
inline std::u16string Wide(const std::filesystem::path& path) {
  const std::string text = ProgramPath(path);
  return std::u16string(text.begin(), text.end());
}

inline void Write(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}
inline std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace file_replace_test
