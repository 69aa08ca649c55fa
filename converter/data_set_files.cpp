/*
 * Turns a list of data set names into one line of text for the user: sorted, converted to UTF-8,
 * folded into runs and joined with commas.
 */
#include "converter/data_set_files.h"

#include <algorithm>

#include "converter/name_runs.h"
#include "platform/win32/dialog_framework.h"

std::string ListDataSetFiles(const std::vector<std::string>& names,
                             const std::set<std::string>& kept) {
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // unique drops only neighbouring duplicates, so the sort has to come first.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<NumberedName> files;
  for (const std::string& name : sorted) {
    std::string path = Utf8FromSjis(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    files.push_back(SplitNumberedName(path));
    // Looked up by the Shift-JIS name, the form `kept` holds, not by the converted path.
    files.back().flagged = kept.count(name) != 0;
  }
  std::string list;
  for (const NameRun& run : FoldNameRuns(files)) {
    if (!list.empty()) list += ", ";
    list += run.text;
    // The first file's flag speaks for the whole run.
    if (files[run.first].flagged) {
      list += run.last > run.first ? " (an earlier conversion's files are still there)"
                                   : " (an earlier conversion's file is still there)";
    }
  }
  return list;
}
