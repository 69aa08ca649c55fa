#include "converter/data_set_files.h"

#include <algorithm>
#include <cctype>

#include "platform/win32/dialog_framework.h"

namespace {

struct FileName {
  std::string sjis;    // as given
  std::string folder;  // UTF-8, '/' separated, with the trailing '/'
  std::string file;    // UTF-8
  std::string stem;    // digits of a numbered file, else empty
  std::string extension;
  bool kept = false;
};

FileName Split(const std::string& sjis, bool kept) {
  FileName f;
  f.sjis = sjis;
  f.kept = kept;
  std::string path = Utf8FromSjis(sjis);
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::size_t slash = path.rfind('/');
  f.folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  f.file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = f.file.rfind('.');
  const std::string stem = dot == std::string::npos ? f.file : f.file.substr(0, dot);
  if (!stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    f.stem = stem;
    f.extension = dot == std::string::npos ? "" : f.file.substr(dot);
  }
  return f;
}

// `b` continues the run that ends with `a`.
bool Continues(const FileName& a, const FileName& b) {
  return !a.stem.empty() && !b.stem.empty() && a.folder == b.folder && a.extension == b.extension &&
         a.stem.size() == b.stem.size() && a.kept == b.kept && a.stem.size() < 10 &&
         std::stoul(b.stem) == std::stoul(a.stem) + 1;
}

}  // namespace

std::string ListDataSetFiles(const std::vector<std::string>& names,
                             const std::set<std::string>& kept) {
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<FileName> files;
  for (const std::string& name : sorted) files.push_back(Split(name, kept.count(name) != 0));
  std::string list;
  for (std::size_t i = 0; i < files.size();) {
    std::size_t end = i + 1;
    while (end < files.size() && Continues(files[end - 1], files[end])) ++end;
    if (!list.empty()) list += ", ";
    list += files[i].folder + files[i].file;
    if (end - i > 1) list += " to " + files[end - 1].file;
    if (files[i].kept) {
      list += end - i > 1 ? " (an earlier conversion's files are still there)"
                          : " (an earlier conversion's file is still there)";
    }
    i = end;
  }
  return list;
}
