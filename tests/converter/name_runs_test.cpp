// How names with numbers fold into runs in the lists the end of a run prints.
#include "converter/name_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits the names, folds them and writes each run as its text and the inclusive range of list
// positions it covers, joined by bars. Checking the positions as well as the text shows that no
// name is lost or counted twice.
std::string Fold(const std::vector<std::string>& names, const std::vector<bool>& flagged = {}) {
  std::vector<NumberedName> split;
  for (std::size_t i = 0; i < names.size(); ++i) {
    split.push_back(SplitNumberedName(names[i]));
    // Names beyond the end of the flag list count as not flagged, so most cases can leave the list
    // out.
    split.back().flagged = i < flagged.size() && flagged[i];
  }
  std::string list;
  for (const NameRun& run : FoldNameRuns(split)) {
    list += (list.empty() ? "" : " | ") + run.text + " [" + std::to_string(run.first) + "-" +
            std::to_string(run.last) + "]";
  }
  return list;
}

TEST(NameRunsTest, NeighboursOneNumberApartFoldIntoOneRun) {
  struct Case {
    // Printed when the case fails, to tell the table's rows apart.
    const char* what;
    std::vector<std::string> names;
    std::string list;
  };
  // Which neighbours fold depends on how the number is written. Entry numbers after # are
  // unpadded, so #9 runs on to #10. File numbers keep their zeros, so 09 is not followed by 010,
  // while 010 and 011 share a width and fold. The number must be the file's whole name, which
  // leaves bg01 and bg02 apart, and a step down from 005 to 004 starts a new run. Ten-digit
  // numbers stay single even when they differ by one.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"entries of a file cut short: their own names give way to the run",
       {"AdvData\\voice.dat #2 (sxi\\v0003.pcm)", "AdvData\\voice.dat #3 (list.txt)",
        "AdvData\\voice.dat #4"},
       "AdvData\\voice.dat #2 to #4 [0-2]"},
      {"an entry alone keeps its own name",
       {"AdvData\\voice.dat #2 (sxi\\v0003.pcm)", "AdvData\\voice.dat #7 (a #8 (b).pcm)"},
       "AdvData\\voice.dat #2 (sxi\\v0003.pcm) [0-0] | AdvData\\voice.dat #7 (a #8 (b).pcm) [1-1]"},
      {"entry numbers grow a digit within a run",
       {"v.dat #9", "v.dat #10", "v.dat #11"},
       "v.dat #9 to #11 [0-2]"},
      {"numbered files of one folder and extension, in the order given",
       {"AdvData\\SE\\002.pcm", "AdvData\\SE\\003.pcm", "AdvData\\MUSIC\\004.pcm",
        "AdvData\\SE\\005.pcm", "AdvData\\SE\\004.pcm"},
       "AdvData\\SE\\002.pcm to 003.pcm [0-1] | AdvData\\MUSIC\\004.pcm [2-2] | "
       "AdvData\\SE\\005.pcm [3-3] | AdvData\\SE\\004.pcm [4-4]"},
      {"padded numbers keep their width; another extension breaks the run",
       {"se/09.mp3", "se/010.mp3", "se/011.mp3", "se/012.ogg"},
       "se/09.mp3 [0-0] | se/010.mp3 to 011.mp3 [1-2] | se/012.ogg [3-3]"},
      {"names without a number of their own stay whole",
       {"chip.rbp", "AdvData\\GRP\\bg01.crx", "AdvData\\GRP\\bg02.crx", "data\\1.2\\x", "a #3 b",
        "a #4 b", "#5", "#6"},
       "chip.rbp [0-0] | AdvData\\GRP\\bg01.crx [1-1] | AdvData\\GRP\\bg02.crx [2-2] | "
       "data\\1.2\\x [3-3] | a #3 b [4-4] | a #4 b [5-5] | #5 [6-6] | #6 [7-7]"},
      {"numbers too long to count are not folded",
       {"big #1234567890", "big #1234567891", "big #4294967295", "big #4294967296"},
       "big #1234567890 [0-0] | big #1234567891 [1-1] | big #4294967295 [2-2] | "
       "big #4294967296 [3-3]"},
      {"a folder whose name is a number is no numbered file",
       {"data\\007\\", "data\\008\\"},
       "data\\007\\ [0-0] | data\\008\\ [1-1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fold(c.names), c.list) << c.what;
  }
  // Names flagged differently never share a run.
  EXPECT_EQ(Fold({"se/001.mp3", "se/002.mp3", "se/003.mp3"}, {true, true, false}),
            "se/001.mp3 to 002.mp3 [0-1] | se/003.mp3 [2-2]");
}

}  // namespace
