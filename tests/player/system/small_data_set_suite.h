// What the suites share that run the real player on the small data set of the game tests: a
// folder of the suite's own holding that data set, written once and copied where a case needs one,
// and a path quoted for the shell.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/player/game/game_test_support.h"

namespace small_data_set_suite {

inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// `*root`: `prefix` and the process under the temporary folder, emptied; `*dataSet`: its
// data-set folder, with the data set for both screens and its small pictures.
inline void MakeSuiteFolder(const std::string& prefix, std::filesystem::path* root,
                            std::filesystem::path* dataSet) {
  *root = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
  std::filesystem::remove_all(*root);
  *dataSet = *root / "data-set";
  game_test::WriteDataSet(*dataSet, {});
  game_test::WriteSmallPictures(*dataSet);
}

}  // namespace small_data_set_suite
