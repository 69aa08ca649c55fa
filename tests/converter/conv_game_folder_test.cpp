// A game folder only partly there, or reached through links that cannot be followed, and output
// folders behind such links: what a batch run says and its exit code. A data set the player
// cannot start is never called written for a player.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "converter/broken_link.h"
#include "tests/command_output.h"
#include "tools/sample_game.h"

namespace {

namespace fs = std::filesystem;
using command_output::Result;
using command_output::RunShell;

const std::string kProgram = std::string(KESTREL_BINARY_DIR) + "/converter/convKestrel";

std::string MakeTempFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  return mkdtemp(pattern.data());
}

TEST(BrokenLinkTest, NamesOnlyLinksThatCannotBeFollowedWithWhereTheyLead) {
  const std::string root = MakeTempFolder("kestrel_link");
  std::ofstream(root + "/file") << "x";
  fs::create_directory(root + "/folder");
  fs::create_symlink("file", root + "/to_file");
  fs::create_directory_symlink("folder", root + "/to_folder");
  fs::create_symlink("self", root + "/self");
  fs::create_symlink("two", root + "/one");
  fs::create_symlink("one", root + "/two");
  fs::create_symlink(root + "/gone/x", root + "/dangling");
  fs::create_symlink("file/below", root + "/through_file");
  struct Case {
    const char* name;
    std::string says;
  };
  const Case cases[] = {
      {"file", ""},
      {"folder", ""},
      {"to_file", ""},
      {"to_folder", ""},
      {"missing", ""},
      {"self", "a link in a chain of symbolic links that never ends (self)"},
      {"one", "a link in a chain of symbolic links that never ends (two)"},
      {"dangling", "a link to a missing place (" + root + "/gone/x)"},
      {"through_file", "a link to a missing place (file/below)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeBrokenLink(root + "/" + c.name), c.says) << c.name;
  }
  fs::remove_all(root);
}

class ConvGameFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sample_ = MakeTempFolder("kestrel_gamef_sample");
    ASSERT_TRUE(kestrel_tools::BuildSampleGame(sample_));
  }
  static void TearDownTestSuite() { fs::remove_all(sample_); }
  void SetUp() override {
    root_ = fs::canonical(MakeTempFolder("kestrel_gamef")).string();
    game_ = root_ + "/game";
    fs::copy(sample_, game_, fs::copy_options::recursive);
    config_ = root_ + "/config";
    fs::create_directory(config_);
  }
  void TearDown() override { fs::remove_all(root_); }

  Result Convert(const std::string& output, const std::string& extra = "") {
    return RunShell("XDG_CONFIG_HOME=" + config_ + " " + kProgram + " --batch --folder " + game_ +
                    " --output " + output + " " + extra);
  }

  static std::string sample_;
  std::string root_, game_, config_;
};
std::string ConvGameFolderTest::sample_;

// The whole sample install is a data set the player can start: the baseline of the table below.
TEST_F(ConvGameFolderTest, WholeInstallIsWrittenForItsPlayer) {
  const Result r = Convert(root_ + "/out", "--screen 640");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(", 0 failed\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("for kestrelce5 and kestrelce42"), std::string::npos) << r.output;
}

TEST_F(ConvGameFolderTest, MissingFoldersAndLinksThatCannotBeFollowedAreNamed) {
  const std::string loop = "a link in a chain of symbolic links that never ends (";
  const std::string nowhere = "a link to a missing place (";
  const std::string noStart = "the player cannot start without ";
  // Replaces the folder `relative` (under AdvData) by what `make` puts there.
  auto replace = [this](const std::string& relative, std::function<void(const fs::path&)> make) {
    return [this, relative, make] {
      const fs::path advData = fs::path(game_) / "AdvData";
      const fs::path place = relative.empty() ? advData : advData / relative;
      fs::remove_all(place);
      if (make) make(place);
    };
  };
  auto selfLink = [](const fs::path& p) { fs::create_symlink(p.filename(), p); };
  auto twoLinks = [](const fs::path& p) {
    fs::create_symlink("other", p);
    fs::create_symlink(p.filename(), p.parent_path() / "other");
  };
  auto dangling = [this](const fs::path& p) { fs::create_symlink(root_ + "/otherdisk/x", p); };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string extra;
    int status;
    std::vector<std::string> says;
    std::vector<std::string> never;
  };
  const Case cases[] = {
      {"GRP/SYSTEM missing",
       replace("GRP/SYSTEM", nullptr),
       "",
       1,
       {"note: the folder AdvData\\GRP\\SYSTEM is missing in " + root_ + "/game_0: no system",
        ", 0 failed\n", "is incomplete; " + noStart + "the folder AdvData\\GRP\\SYSTEM"}},
      {"GRP missing",
       replace("GRP", nullptr),
       "",
       1,
       {"note: the folder AdvData\\GRP is missing", noStart + "the folder AdvData\\GRP,"},
       {"AdvData\\GRP\\SYSTEM"}},
      {"mes missing",
       replace("mes", nullptr),
       "",
       1,
       {"note: the folder AdvData\\mes is missing", noStart + "the folder AdvData\\mes"}},
      {"only the logo missing",
       replace("GRP/SYSTEM/logo.crx", nullptr),
       "",
       1,
       {noStart + "AdvData\\GRP\\SYSTEM\\logo.crx, which the game folder lacks\n"}},
      {"only the first script missing",
       replace("mes/sample_01.mes", nullptr),
       "",
       1,
       {noStart + "AdvData\\mes\\sample_01.mes"}},
      // The player starts without music: the run converts what there is and says what is not.
      {"MUSIC missing",
       replace("MUSIC", nullptr),
       "",
       0,
       {"note: the folder AdvData\\MUSIC is missing", "data set written to "}},
      {"GRP/SYSTEM a link to itself",
       replace("GRP/SYSTEM", selfLink),
       "",
       1,
       {"failed: AdvData\\GRP\\SYSTEM: " + loop + "SYSTEM)", "1 failed\n",
        "nothing behind the link AdvData\\GRP\\SYSTEM is in it", noStart}},
      {"GRP/SYSTEM a loop of two links",
       replace("GRP/SYSTEM", twoLinks),
       "",
       1,
       {"failed: AdvData\\GRP\\SYSTEM: " + loop + "other)",
        "failed: AdvData\\GRP\\other: " + loop + "SYSTEM)", noStart}},
      {"GRP/SYSTEM a link to a missing place",
       replace("GRP/SYSTEM", dangling),
       "",
       1,
       {"failed: AdvData\\GRP\\SYSTEM: " + nowhere + root_ + "/otherdisk/x)", noStart}},
      {"mes a link to a missing place",
       replace("mes", dangling),
       "",
       1,
       {"failed: AdvData\\mes: " + nowhere, noStart + "the folder AdvData\\mes"}},
      {"MUSIC a link to itself",
       replace("MUSIC", selfLink),
       "",
       1,
       {"failed: AdvData\\MUSIC: " + loop + "MUSIC)",
        "nothing behind the link AdvData\\MUSIC is in it"},
       {"folder AdvData\\MUSIC is missing"}},
      {"SE a link to a missing place",
       replace("SE", dangling),
       "",
       1,
       {"failed: AdvData\\SE: " + nowhere},
       {"folder AdvData\\SE is missing"}},
      {"AdvData a link to itself",
       replace("", selfLink),
       "",
       1,
       {"failed: AdvData: " + loop + "AdvData)", "a link in it cannot be followed: AdvData"},
       {"is it the game's folder?", "is missing"}},
      // A link is the install's fault whatever is converted.
      {"mes a link to a missing place, pictures off",
       replace("mes", dangling),
       "--images off",
       1,
       {"failed: AdvData\\mes: " + nowhere},
       {noStart}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(&c - cases);
    game_ = root_ + "/game_" + n;
    fs::copy(sample_, game_, fs::copy_options::recursive);
    c.prepare();
    const Result r = Convert(root_ + "/out_" + n, "--screen 640 " + c.extra);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output.find("terminate"), std::string::npos) << r.output;
    for (const std::string& line : c.says) {
      EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    }
    for (const std::string& line : c.never) {
      EXPECT_EQ(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    }
    if (c.status != 0) {
      EXPECT_EQ(r.output.find("data set written"), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("for kestrelce"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("convKestrel: conversion failed: "), std::string::npos) << r.output;
    }
  }
}

// The game folder itself a link that cannot be followed: Start is refused naming the link, not a
// folder that "does not exist" or the C library's words.
TEST_F(ConvGameFolderTest, GameFolderThatIsABrokenLinkIsRefusedNamingTheLink) {
  fs::create_symlink(root_ + "/otherdisk/game", root_ + "/dangling");
  fs::create_symlink("self", root_ + "/self");
  const std::pair<std::string, std::string> cases[] = {
      {root_ + "/dangling", "is a link to a missing place (" + root_ + "/otherdisk/game)"},
      {root_ + "/self", "is a link in a chain of symbolic links that never ends (self)"},
  };
  for (const auto& [folder, says] : cases) {
    game_ = folder;
    const Result r = Convert(root_ + "/out");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("convKestrel: game folder " + folder + " " + says), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(root_ + "/out"));
  }
}

// An output folder behind a link that cannot be followed is refused before anything is read:
// exit 2, the link named, nothing made, the link left as it was.
TEST_F(ConvGameFolderTest, OutputBehindALinkThatCannotBeFollowedIsRefused) {
  const std::string links = root_ + "/links";
  fs::create_directory(links);
  fs::create_symlink(links + "/otherdisk/x", links + "/dangling");
  fs::create_symlink("self", links + "/self");
  struct Case {
    const char* what;
    std::string output;
    std::string says;
  };
  const Case cases[] = {
      {"a link to a missing place", links + "/dangling",
       links + "/dangling is a link to a missing place (" + links + "/otherdisk/x)"},
      {"a folder below it", links + "/dangling/deeper/data_set",
       links + "/dangling is a link to a missing place ("},
      {"a link to itself", links + "/self",
       links + "/self is a link in a chain of symbolic links that never ends (self)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Convert(c.output);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("convKestrel: cannot create output folder " + c.output + ": " + c.says),
              std::string::npos)
        << r.output;
    // Refused before the dialog started: no progress, no end line.
    EXPECT_EQ(r.output.find("変換"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("finished"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(links + "/otherdisk"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(links)) {
      names.push_back(entry.path().filename().string());
      EXPECT_TRUE(entry.is_symlink()) << entry.path();
    }
    EXPECT_EQ(names.size(), 2u);
  }
}

// With music and effects off, what stands at their folders of the data set is none of the run's
// business: it ends whole, and leaves those names as they were; with the pass on it is named.
TEST_F(ConvGameFolderTest, PassThatIsOffNeitherMakesNorNeedsItsFolders) {
  struct Case {
    const char* what;
    std::function<void(const std::string& data)> block;
    bool blocked;  // something stands at data/bgm and data/se
  };
  const Case cases[] = {
      {"data/bgm a link to itself, data/se a loop of two links",
       [](const std::string& data) {
         fs::create_symlink("bgm", data + "/bgm");
         fs::create_symlink("se2", data + "/se");
         fs::create_symlink("se", data + "/se2");
       },
       true},
      {"data/bgm a file, data/se a link to a missing place",
       [](const std::string& data) {
         std::ofstream(data + "/bgm") << "a note";
         fs::create_symlink(data + "/gone/se", data + "/se");
       },
       true},
      {"nothing there", [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = root_ + "/" + std::to_string(&c - cases);
    const std::string data = output + "/data";
    fs::create_directories(data);
    c.block(data);
    const Result off = Convert(output, "--bgm-se off");
    EXPECT_EQ(off.status, 0) << off.output;
    EXPECT_NE(off.output.find("data set written to "), std::string::npos) << off.output;
    EXPECT_TRUE(fs::exists(data + "/grpack.mlz"));
    EXPECT_TRUE(fs::exists(data + "/voice.mlz"));
    // Not made by a run that does not need them, and whatever stood there stands as it was.
    if (!c.blocked) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(data + "/bgm")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(data + "/se")));
    } else {
      EXPECT_NE(fs::symlink_status(data + "/bgm").type(), fs::file_type::directory);
      EXPECT_NE(fs::symlink_status(data + "/se").type(), fs::file_type::directory);
    }
  }
  // The same blocked folders with the pass on: the run cannot write there and says so.
  const Result on = Convert(root_ + "/0", "--images off --voice off");
  EXPECT_EQ(on.status, 1) << on.output;
  EXPECT_NE(on.output.find("not written: data/bgm"), std::string::npos) << on.output;
}

}  // namespace
