// The data set's files as the end of a run names them: what it did not write, what it replaced
// and what an earlier conversion left in place.
#pragma once

#include <set>
#include <string>
#include <vector>

// `names` are relative to the output folder, '\' separated, Shift-JIS ("data\bgm\003.mp3").
// Gives them in UTF-8 with '/', sorted, numbered sound files of one folder in runs
// ("data/se/000.mp3 to 041.mp3"); a name (or run) in `kept` is marked as an earlier conversion's
// file still there under that name.
std::string ListDataSetFiles(const std::vector<std::string>& names,
                             const std::set<std::string>& kept = {});
