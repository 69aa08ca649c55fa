// How the end of a run lists the data set's files.
#include "converter/data_set_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The expected text shows the rules at once: names are sorted, backslashes become slashes, and a
// run prints its first path in full but only the bare name of its last.
TEST(DataSetFilesTest, ListsEveryFileWithNumberedRunsAndTheEarlierOnesMarked) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::set<std::string> kept;
    std::string list;
  };
  // A run needs consecutive numbers, one folder and one extension. With 001, 002, 003 and 005 in
  // data\se, the list gives "001.mp3 to 003.mp3" and then 005 by itself, because 004 is not there.
  const Case cases[] = {
      {"nothing", {}, {}, ""},
      {"archives and a folder, sorted",
       {"data\\voice.mlz", "data", "data\\grpack_v.mlz"},
       {},
       "data, data/grpack_v.mlz, data/voice.mlz"},
      {"numbered files in runs, a gap and another folder break them",
       {"data\\se\\003.mp3", "data\\bgm\\001.mp3", "data\\se\\001.mp3", "data\\se\\002.mp3",
        "data\\bgm\\002.mp3", "data\\se\\005.mp3"},
       {},
       "data/bgm/001.mp3 to 002.mp3, data/se/001.mp3 to 003.mp3, data/se/005.mp3"},
      {"a run does not cross from an earlier file to a missing one",
       {"data\\bgm\\000.ogg", "data\\bgm\\001.ogg", "data\\bgm\\002.ogg", "data\\voice.mlz"},
       {"data\\bgm\\000.ogg", "data\\bgm\\001.ogg", "data\\voice.mlz"},
       "data/bgm/000.ogg to 001.ogg (an earlier conversion's files are still there), "
       "data/bgm/002.ogg, data/voice.mlz (an earlier conversion's file is still there)"},
      {"a name given twice is listed once; different extensions are not one run",
       {"data\\bgm\\009.mp3", "data\\bgm\\009.mp3", "data\\bgm\\010.ogg"},
       {},
       "data/bgm/009.mp3, data/bgm/010.ogg"},
  };
  // The text `what` goes into the failure message, since one loop serves all rows.
  for (const Case& c : cases) {
    EXPECT_EQ(ListDataSetFiles(c.names, c.kept), c.list) << c.what;
  }
}

}  // namespace
