// The sample game's scenario against its own install: every picture, character, music track,
// script and label a scene names is there (the player ends the game on a missing picture, and a
// jump to a missing label or script leaves the reader stuck).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sample_scenario.h"

namespace {

using kestrel_tools::SampleFile;

// Used on both sides of a comparison so that names match whatever their case. The lambda takes an
// unsigned char because std::tolower is undefined for a negative char, which a non-ASCII byte can
// be.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A source line's words, with a quoted operand kept whole (its escaped backslashes made single).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '#' || line[i] == ';') {
      // Only reached outside quotes, so a '#' or ';' inside a quoted operand stays part of the
      // word.
      break;
    } else if (line[i] == '"') {
      std::string word;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Skips the backslash and keeps the next character as it is: "bg\\room" gives bg\room, and
        // \" gives a quote that doesn't end the word.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      // Steps over the closing quote. With no closing quote, i passes the line's end and the loop
      // stops.
      ++i;
      words.push_back(word);
    } else {
      // The stop set is exactly the characters the branches above handle, so a bare word has at
      // least one character and i moves forward each time.
      const std::size_t end = line.find_first_of(" \t\r#;\"", i);
      words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? line.size() : end;
    }
  }
  return words;
}

struct Script {
  std::string name;
  std::vector<std::vector<std::string>> lines;
};

// Files and scripts are loaded once for the suite and shared through statics, so tests must only
// read them.
class SampleScenarioContent : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    files_ = new std::vector<SampleFile>();
    ASSERT_TRUE(kestrel_tools::SampleScenarioFiles(files_, &error)) << error;
    // Stored in lower case, which Has relies on when it lowers its argument.
    for (const SampleFile& file : *files_) paths_.insert(Lower(file.path));
    scripts_ = new std::vector<Script>();
    for (const auto& entry :
         std::filesystem::directory_iterator(kestrel_tools::SampleScenarioSourceFolder())) {
      if (entry.path().extension() != ".mes") continue;
      Script script{entry.path().stem().string(), {}};
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = Words(line);
        // Blank and comment-only lines are dropped, so the tests can read words[0] without
        // checking.
        if (!words.empty()) script.lines.push_back(std::move(words));
      }
      scripts_->push_back(std::move(script));
    }
  }
  static void TearDownTestSuite() {
    delete files_;
    delete scripts_;
  }
  static bool Has(const std::string& path) { return paths_.count(Lower(path)) != 0; }
  // "bg\room" -> "AdvData/GRP/bg/room.crx"
  static std::string Picture(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return "AdvData/GRP/" + name + ".crx";
  }

  static std::vector<SampleFile>* files_;
  static std::set<std::string> paths_;
  static std::vector<Script>* scripts_;
};
std::vector<SampleFile>* SampleScenarioContent::files_ = nullptr;
std::set<std::string> SampleScenarioContent::paths_;
std::vector<Script>* SampleScenarioContent::scripts_ = nullptr;

TEST_F(SampleScenarioContent, EveryNameAScriptUsesIsThere) {
  // Without a minimum, an empty source folder would pass with nothing checked.
  ASSERT_GE(scripts_->size(), 18u);
  for (const Script& script : *scripts_) {
    // Labels are gathered in a pass of their own so that a goto may point forward; the set is per
    // script, so another script's label doesn't count.
    std::set<std::string> labels;
    for (const auto& words : script.lines) {
      if (words[0] == "label" && words.size() > 1) labels.insert(Lower(words[1]));
    }
    for (const auto& words : script.lines) {
      SCOPED_TRACE(script.name + ": " + words[0]);
      const std::string& op = words[0];
      // The last word is the name checked; words between it and the op are ignored.
      const std::string operand = words.size() > 1 ? words.back() : "";
      if (op == "event_picture" || op == "background") {
        EXPECT_TRUE(Has(Picture(operand))) << operand;
      } else if (op == "character" || op == "face") {
        // Trailing '@' and '*' marks are not part of the file name, and a bare "-" names no
        // picture.
        std::string name = operand;
        while (!name.empty() && (name.back() == '@' || name.back() == '*')) name.pop_back();
        if (name != "-") {
          EXPECT_TRUE(Has(Picture(name))) << operand;
        }
      } else if (op == "bgm") {
        char path[32];
        // Base 0 accepts hex and octal too: 0x10 is track 16, so the path ends in 016.pcm. A
        // non-numeric operand makes std::stoi throw, failing the test.
        std::snprintf(path, sizeof path, "AdvData/MUSIC/%03d.pcm", std::stoi(operand, nullptr, 0));
        // BGM 0 is the base install's test tone, the others are the scenario's own music.
        if (std::stoi(operand, nullptr, 0) != 0) {
          EXPECT_TRUE(Has(path)) << path;
        }
      } else if (op == "jump_script") {
        const std::string lower = Lower(operand);
        // These two targets are accepted without a script file in the scenario's list.
        if (lower != "title_main" && lower != "qz_end") {
          EXPECT_TRUE(Has("AdvData/mes/" + operand + ".mes")) << operand;
        }
      } else if (op == "goto" || op == "choice_label") {
        EXPECT_EQ(labels.count(Lower(operand)), 1u) << operand;
      }
    }
  }
}

// A voice entry names one spoken line: two scenes that share a name would speak one line for the
// other's text.
TEST_F(SampleScenarioContent, EveryVoicedLineHasAnEntryOfItsOwn) {
  // Lower-cased voice name to the script that used it last; a repeat within one script is reported
  // too.
  std::map<std::string, std::string> users;
  for (const Script& script : *scripts_) {
    for (const auto& words : script.lines) {
      if (words[0] != "voice" || words.size() < 2) continue;
      const std::string name = Lower(words[1]);
      EXPECT_EQ(users.count(name), 0u) << name << " in " << script.name << " and " << users[name];
      users[name] = script.name;
    }
  }
  // Counts distinct names, so the check can't pass on scripts with hardly any voice lines.
  EXPECT_GE(users.size(), 20u);
}

}  // namespace
