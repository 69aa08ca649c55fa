// The bundled sample game as a real process: made by the authoring tools, converted by
// convKestrel and played headless by kestrelce5 from its logo to its quit, with the taps of
// scripts/demo_play.txt (the play-through scripts/demo runs), through every screen of the game:
// the title, the three story menus, a route to its end and back to the title, the gallery with a
// full view, a scene replayed to its end and back to the replay list, the music mode playing a
// track, and the quit question. Screenshots are checked at chosen pixels; the program must end by
// its own quit with exit code 0 (an error word would end it with another code).
//
// And progress across runs: a route played until its event picture is shown and its first scene
// read, then the program closed; a second start shows that picture open in the gallery and the
// scene in the replay list (both come back from system.dat).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "process_shot.h"
#include "screen_test_support.h"
#include "tests/sample_data_set.h"
#include "tools/sample_game.h"
#include "tools/sample_scenario.h"

namespace {

namespace fs = std::filesystem;
using game_test::Near;
using process_shot::Bluish;
using process_shot::Dark;
using process_shot::DarkShare;
using process_shot::DoubleTap;
using process_shot::Shell;
using process_shot::Shot;

std::string FrameName(int frame) {
  char text[32];
  std::snprintf(text, sizeof text, "frame_%06d.png", frame);
  return text;
}

bool Greenish(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return g > r + 30 && g > b + 20;
}

// An input script: its text and the frames of its shots by the tag written after them
// ("1234 shot  # title").
struct PlayScript {
  std::string text;
  std::map<std::string, int> shots;
  int lastFrame = 0;
};

PlayScript ReadPlayScript(const std::string& path) {
  PlayScript script;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    script.text += line + "\n";
    std::istringstream words(line);
    int frame = 0;
    std::string verb;
    if (!(words >> frame >> verb)) continue;
    script.lastFrame = std::max(script.lastFrame, frame);
    const std::size_t hash = line.find('#');
    if (verb == "shot" && hash != std::string::npos) {
      std::istringstream tag(line.substr(hash + 1));
      std::string name;
      tag >> name;
      script.shots[name] = frame;
    }
  }
  return script;
}

// The logo's last frame (160) starts the opening movie, which runs for about 150 frames; a tap
// in the next frame skips it, so that the title comes in frame 161.
constexpr const char* kSkipOpeningMovie = "161 tap 8 8\n";

class SampleGameProcess : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = game_test::TempFolder("sample-process").string();
    // The data set as scripts/demo makes it: the 640x480 pictures, Ogg sound, the movie beside.
    const sample_data_set::Kept kept = sample_data_set::Converted({"--screen 640 --encoder ogg"});
    ASSERT_EQ(kept.error, "");
    game_ = kept.game.string();
    out_ = root_ + "/out";
    ASSERT_EQ(sample_data_set::CopyFolder(kept.out, out_), "");
    for (const char* extension : {".jmv", ".ogg"}) {
      fs::copy_file(game_ + "/" + kestrel_tools::kSampleOpeningMovie + extension,
                    out_ + "/data/op_grd" + extension, fs::copy_options::overwrite_existing);
    }
    kept_ = std::string(KESTREL_BINARY_DIR) + "/tests/player/game/screens/shots";
    fs::create_directories(kept_);
  }
  static void TearDownTestSuite() {
    if (getenv("KESTREL_KEEP_SCREENS") == nullptr) fs::remove_all(root_);
  }

  // Runs kestrelce5 on a fresh copy of the data set (or on `program`, kept from an earlier run)
  // with an input script; returns its exit code.
  // `data` is the data set copied (default: the 640x480 one), `player` the program and
  // `environment` more settings before it.
  int RunPlayer(const std::string& name, const std::string& program, const std::string& input,
                int frames, const std::string& data = "", const std::string& player = "kestrelce5",
                const std::string& environment = "") {
    const std::string run = root_ + "/" + name;
    fs::create_directories(run + "/shots");
    if (!fs::exists(program)) {
      fs::copy(data.empty() ? out_ : data, program, fs::copy_options::recursive);
    }
    std::ofstream(run + "/input.txt") << input;
    return Shell(environment + " KESTREL_DEVICE=headless KESTREL_PROGRAM_DIR=" + program +
                 " KESTREL_INSTANCE=" + run + " KESTREL_AUDIO=capture:" + run +
                 "/sound.wav KESTREL_SHOTS=" + run + "/shots KESTREL_INPUT=" + run +
                 "/input.txt KESTREL_EVENT_LOG=" + run +
                 "/events.log KESTREL_FRAMES=" + std::to_string(frames) + " timeout 600 " +
                 KESTREL_BINARY_DIR + "/player/" + player + " >" + run + "/player.log 2>&1");
  }
  // The shot of a frame, also kept as `keep`.png under the build folder for a person to see.
  Shot ShotOf(const std::string& name, int frame, const std::string& keep = "") {
    return process_shot::ReadKeptShot(root_ + "/" + name + "/shots/" + FrameName(frame), kept_,
                                      keep);
  }

  static std::string root_;
  static std::string game_;
  static std::string out_;
  static std::string kept_;
};
std::string SampleGameProcess::root_;
std::string SampleGameProcess::game_;
std::string SampleGameProcess::out_;
std::string SampleGameProcess::kept_;

TEST_F(SampleGameProcess, TheWholeGameFromTheLogoToTheQuit) {
  const PlayScript play =
      ReadPlayScript(std::string(KESTREL_SOURCE_DIR) + "/scripts/demo_play.txt");
  ASSERT_GT(play.lastFrame, 1000);
  const int limit = play.lastFrame + 400;
  ASSERT_EQ(RunPlayer("whole", root_ + "/whole-program", play.text, limit), 0)
      << "see " << root_ << "/whole/player.log";
  // The quit question's yes ended the program before its frame limit.
  EXPECT_FALSE(fs::exists(root_ + "/whole/shots/" + FrameName(limit)));

  std::map<std::string, Shot> shots;
  for (const auto& [tag, frame] : play.shots) shots[tag] = ShotOf("whole", frame, "whole_" + tag);
  auto shot = [&](const char* tag) -> const Shot& {
    EXPECT_EQ(shots.count(tag), 1u) << "no shot tagged " << tag << " in demo_play.txt";
    return shots[tag];
  };

  EXPECT_TRUE(Dark(shot("logo").At(40, 40)));
  const Shot& title = shot("title");
  EXPECT_TRUE(Bluish(title.At(400, 20)));
  // The three story menus and the route menu with the second heroine picked: each its own
  // picture.
  const char* const menus[] = {"story_menu", "drama_menu", "ultimate_menu", "after_menu",
                               "after_menu_hxb"};
  for (const char* a : menus) {
    EXPECT_GT(shot(a).Differs(title), 0.3) << a;
    for (const char* b : menus) {
      if (std::strcmp(a, b) < 0) {
        EXPECT_GT(shot(a).Differs(shot(b)), 0.05) << a << " " << b;
      }
    }
  }
  // The after-story menu's header is white text on a dark plate, not on the bright sky.
  const Shot& after = shot("after_menu");
  EXPECT_GT(after.WhiteIn(456, 96, 298, 28), 20);
  EXPECT_GT(DarkShare(after, 456, 96, 298, 28, true), 0.85);
  // The route: レン (green hair) in the evening town, her line in the window.
  const Shot& scene = shot("route_scene");
  EXPECT_TRUE(Greenish(scene.At(400, 150))) << std::hex << scene.At(400, 150);
  EXPECT_GT(scene.WhiteIn(40, 450, 400, 60), 10);
  EXPECT_TRUE(Bluish(shot("title_again").At(400, 20)));
  // The gallery on her group: her picture's thumbnail open, the next one closed; then the
  // picture full screen.
  const Shot& gallery = shot("gallery_hxb");
  EXPECT_GT(gallery.Differs(320, 124, 96, 72, gallery, 450, 124), 0.3);
  EXPECT_GT(shot("gallery_view").Differs(gallery), 0.3);
  // The page arrows leave the counter above them whole: the top rows of their cells, beside and
  // under the counter's digits, show the dark panel behind.
  EXPECT_GT(DarkShare(gallery, 272, 468, 56, 8), 0.9);
  EXPECT_GT(DarkShare(gallery, 388, 468, 56, 8), 0.9);
  // The replay list on her group: the read scene with its title, the next entry empty.
  const Shot& list = shot("replay_list");
  EXPECT_GT(list.WhiteIn(330, 120, 160, 24), 10);
  EXPECT_EQ(list.WhiteIn(588, 120, 160, 24), 0);
  EXPECT_GT(DarkShare(list, 249, 467, 40, 8), 0.9);
  EXPECT_GT(DarkShare(list, 378, 467, 44, 8), 0.9);
  EXPECT_TRUE(Greenish(shot("replay_scene").At(400, 150)));
  EXPECT_LT(shot("replay_back").Differs(list), 0.1);
  // The music mode, and its first track really playing: the captured sound is loud in the
  // second after the plate was chosen.
  EXPECT_GT(shot("music").Differs(title), 0.3);
  const auto wav = game_test::ReadBytes(root_ + "/whole/sound.wav");
  ASSERT_GT(wav.size(), 44u);
  const std::uint32_t rate = wav[24] | (wav[25] << 8) | (wav[26] << 16) | (wav[27] << 24);
  ASSERT_EQ(play.shots.count("music_playing"), 1u);
  const int playing = play.shots.at("music_playing");
  const std::size_t from = static_cast<std::size_t>(playing) * 16 * rate / 1000;
  double energy = 0;
  std::size_t count = 0;
  for (std::size_t i = from; i < from + rate && 44 + 4 * i + 3 < wav.size(); ++i, ++count) {
    const std::int16_t left = static_cast<std::int16_t>(wav[44 + 4 * i] | (wav[45 + 4 * i] << 8));
    energy += static_cast<double>(left) * left;
  }
  ASSERT_GT(count, 0u);
  EXPECT_GT(std::sqrt(energy / count), 500.0);
  EXPECT_GT(shot("quit_question").WhiteIn(276, 262, 248, 36), 20);
}

// The captured sound is made of device time, not of how soon the host runs the sound thread: the
// whole play-through with that thread held up before every buffer it hands back (each time longer
// than a frame takes) captures the same file, byte for byte, as the run without, and the file
// holds the sound of every frame the run went through.
TEST_F(SampleGameProcess, TheCapturedSoundIsTheSameWhenTheSoundThreadIsStarved) {
  const PlayScript play =
      ReadPlayScript(std::string(KESTREL_SOURCE_DIR) + "/scripts/demo_play.txt");
  const int limit = play.lastFrame + 400;
  ASSERT_EQ(RunPlayer("sound-fed", root_ + "/sound-fed-program", play.text, limit), 0)
      << "see " << root_ << "/sound-fed/player.log";
  ASSERT_EQ(RunPlayer("sound-starved", root_ + "/sound-starved-program", play.text, limit, "",
                      "kestrelce5", "KESTREL_AUDIO_STALL_MS=25"),
            0)
      << "see " << root_ << "/sound-starved/player.log";
  const auto fed = game_test::ReadBytes(root_ + "/sound-fed/sound.wav");
  const auto starved = game_test::ReadBytes(root_ + "/sound-starved/sound.wav");
  ASSERT_GT(fed.size(), 44u);
  const std::uint32_t rate = fed[24] | (fed[25] << 8) | (fed[26] << 16) | (fed[27] << 24);
  const std::size_t seconds = (fed.size() - 44) / (4 * rate);
  // The program quits near the script's last frame, 16 ms of device time each.
  EXPECT_GE(seconds * 1000 + 1000, static_cast<std::size_t>(play.lastFrame) * 16);
  EXPECT_EQ(starved.size(), fed.size());
  EXPECT_TRUE(starved == fed) << "the starved run's sound differs";
}

// Nor of how soon the host runs any other thread of the program: the title with its opening
// movie skipped (its sound included) captures the same file, byte for byte, with each of the
// program's threads in turn held up on its turns for longer than the clock would once wait for
// a thread that is not the sound device's.
TEST_F(SampleGameProcess, TheCapturedSoundIsTheSameWhicheverThreadTheHostRunsLate) {
  const std::string script = std::string(kSkipOpeningMovie) + "400 shot\n";
  constexpr int kFrames = 480;
  ASSERT_EQ(RunPlayer("calm", root_ + "/calm-program", script, kFrames), 0)
      << "see " << root_ << "/calm/player.log";
  const auto calm = game_test::ReadBytes(root_ + "/calm/sound.wav");
  ASSERT_GT(calm.size(), 44u);
  // The sound device's thread and the movie reader's, the two threads the program makes here.
  for (const char* held : {"1:1200:40", "2:1200:1"}) {
    const std::string name = std::string("held-") + held[0];
    ASSERT_EQ(RunPlayer(name, root_ + "/calm-program", script, kFrames, "", "kestrelce5",
                        std::string("KESTREL_THREAD_STALL=") + held),
              0)
        << "see " << root_ << "/" << name << "/player.log";
    // The hold-up took place (the run says so once).
    const auto log = game_test::ReadBytes(root_ + "/" + name + "/player.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("held up"), std::string::npos) << held;
    const auto late = game_test::ReadBytes(root_ + "/" + name + "/sound.wav");
    EXPECT_EQ(late.size(), calm.size()) << held;
    EXPECT_TRUE(late == calm) << "the sound differs with thread " << held << " held up";
  }
}

// The frame number the sample movie draws as a bar of 16 cells along its bottom (white: 1),
// read from the screen where the 320x240 movie is shown doubled.
int MovieCounter(const Shot& shot) {
  int counter = 0;
  for (int cell = 0; cell < 16; ++cell) {
    const std::uint32_t p = shot.At(cell * 50 + 25, 585);
    counter = counter * 2 + (((p >> 8) & 0xFF) > 128 ? 1 : 0);
  }
  return counter;
}

// Device time goes on through the opening movie as through any other screen: a shot in the
// middle of the movie shows the movie's frame of that time (15 a second, 16 ms a device frame),
// and a tap, a first press of C or of RIGHT in frame 161 stops it at the same device time on
// every run, so twenty runs of one script give the same pictures and the same sound, byte for
// byte.
TEST_F(SampleGameProcess, TheOpeningMovieRunsOnDeviceTimeAndIsSkippedAlikeEveryTime) {
  ASSERT_EQ(RunPlayer("movie", root_ + "/movie-program", "200 shot\n232 shot\n264 shot\n", 265), 0);
  const Shot inMovie = ShotOf("movie", 200, "movie_200");
  const int counters[] = {MovieCounter(inMovie), MovieCounter(ShotOf("movie", 232)),
                          MovieCounter(ShotOf("movie", 264))};
  EXPECT_GT(counters[0], 0);
  EXPECT_LT(counters[2], 30);  // the movie's 30 frames
  for (int i = 1; i < 3; ++i) {
    // 32 frames of 16 ms: 7.68 movie frames.
    EXPECT_GE(counters[i] - counters[i - 1], 7) << i;
    EXPECT_LE(counters[i] - counters[i - 1], 8) << i;
  }

  const char* const skips[] = {"tap 400 300", "press c", "press right"};
  const int shots[] = {163, 200, 240};
  for (const char* skip : skips) {
    std::string script = "161 " + std::string(skip) + "\n";
    for (int frame : shots) script += std::to_string(frame) + " shot\n";
    std::vector<std::vector<std::uint8_t>> first;
    for (int run = 0; run < 20; ++run) {
      const std::string name = "skip-" + std::to_string(run);
      fs::remove_all(root_ + "/" + name);
      fs::remove_all(root_ + "/skip-program");
      ASSERT_EQ(RunPlayer(name, root_ + "/skip-program", script, 241), 0) << skip;
      std::vector<std::vector<std::uint8_t>> outputs;
      for (int frame : shots) {
        outputs.push_back(game_test::ReadBytes(root_ + "/" + name + "/shots/" + FrameName(frame)));
        ASSERT_FALSE(outputs.back().empty()) << skip << " frame " << frame;
      }
      outputs.push_back(game_test::ReadBytes(root_ + "/" + name + "/sound.wav"));
      if (run == 0) {
        first = outputs;
        // Stopped in frame 161: the title instead of the movie.
        EXPECT_GT(ShotOf(name, 200).Differs(inMovie), 0.3) << skip;
        continue;
      }
      for (std::size_t i = 0; i < outputs.size(); ++i) {
        ASSERT_TRUE(outputs[i] == first[i])
            << skip << ": run " << run << " differs from the first in "
            << (i < 3 ? FrameName(shots[i]) : std::string("sound.wav"));
      }
    }
  }
}

// kestrelce30 through the whole play-through (its taps halved for the 320x240 screen) with every
// seventh GXBeginDraw refused: what a refused frame could not show stays dirty and the next frame
// that gets the screen shows it, so every tagged shot equals the run without refusals; and the
// screen is touched only inside a bracket.
TEST_F(SampleGameProcess, WhatARefusedGapiFrameCouldNotShowComesWithTheNext) {
  const std::string data = root_ + "/out320";
  const sample_data_set::Kept kept = sample_data_set::Converted({"--screen 320 --encoder ogg"});
  ASSERT_EQ(kept.error, "");
  ASSERT_EQ(sample_data_set::CopyFolder(kept.out, data), "");
  for (const char* extension : {".jmv", ".ogg"}) {
    fs::copy_file(game_ + "/" + kestrel_tools::kSampleOpeningMovie + extension,
                  data + "/data/op_grd" + extension, fs::copy_options::overwrite_existing);
  }
  const PlayScript play =
      ReadPlayScript(std::string(KESTREL_SOURCE_DIR) + "/scripts/demo_play.txt");
  std::string halved;
  std::istringstream lines(play.text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    int frame = 0, x = 0, y = 0;
    std::string verb;
    if (words >> frame >> verb && verb == "tap" && words >> x >> y) {
      halved += std::to_string(frame) + " tap " + std::to_string(x / 2) + " " +
                std::to_string(y / 2) + "\n";
    } else {
      halved += line + "\n";
    }
  }
  const int limit = play.lastFrame + 400;
  ASSERT_EQ(RunPlayer("gapi", root_ + "/gapi-program", halved, limit, data, "kestrelce30"), 0);
  ASSERT_EQ(RunPlayer("gapi-refused", root_ + "/gapi-refused-program", halved, limit, data,
                      "kestrelce30", "KESTREL_GX_FAIL_EVERY=7 KESTREL_GX_WATCH=1"),
            0);
  for (const auto& [tag, frame] : play.shots) {
    const auto clean = game_test::ReadBytes(root_ + "/gapi/shots/" + FrameName(frame));
    ASSERT_FALSE(clean.empty()) << tag;
    EXPECT_TRUE(clean == game_test::ReadBytes(root_ + "/gapi-refused/shots/" + FrameName(frame)))
        << tag << ": the shot differs from the run without refusals";
  }
  // The device's count of brackets: "gx begin B null N end E outside O".
  std::ifstream log(root_ + "/gapi-refused/events.log");
  std::string gx;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("gx begin", 0) == 0) gx = line;
  }
  int begins = 0, nulls = 0, ends = 0, outside = -1;
  ASSERT_EQ(std::sscanf(gx.c_str(), "gx begin %d null %d end %d outside %d", &begins, &nulls, &ends,
                        &outside),
            4)
      << gx;
  EXPECT_GE(nulls, begins / 7);
  EXPECT_GT(nulls, 10);
  EXPECT_EQ(ends, begins - nulls);
  EXPECT_EQ(outside, 0);
}

TEST_F(SampleGameProcess, ProgressComesBackOnTheNextStart) {
  // First run: a new game into レン's after story, played until her picture is shown and the
  // first scene has gone on to the next; then the window is closed.
  std::string first = kSkipOpeningMovie;
  first += DoubleTap(500, 400, 200);  // the title's new game
  first += DoubleTap(530, 400, 178);  // after stories
  first += DoubleTap(560, 685, 194);  // レン's tile
  first += DoubleTap(580, 162, 510);  // start
  for (int frame = 800; frame < 1100; frame += 8) first += std::to_string(frame) + " tap 192 195\n";
  first += "1100 shot\n";
  const std::string program = root_ + "/progress-program";
  ASSERT_EQ(RunPlayer("progress1", program, first, 1110), 0);
  ASSERT_TRUE(fs::exists(program + "/data/save/system.dat"));

  // Second run: the gallery on her group, then the replay list on her group.
  std::string second = kSkipOpeningMovie;
  second += DoubleTap(500, 400, 300);  // extras
  second += DoubleTap(520, 400, 224);  // gallery
  second += DoubleTap(540, 166, 164);  // her group's tab
  second += "560 shot\n";
  second += DoubleTap(570, 666, 558);  // back
  second += DoubleTap(600, 400, 276);  // scene replay
  second += DoubleTap(620, 142, 164);  // her group's tab
  second += "640 shot\n";
  ASSERT_EQ(RunPlayer("progress2", program, second, 650), 0);
  const Shot gallery = ShotOf("progress2", 560, "progress_gallery");
  EXPECT_GT(gallery.Differs(320, 124, 96, 72, gallery, 450, 124), 0.3);
  const Shot list = ShotOf("progress2", 640, "progress_replay_list");
  EXPECT_GT(list.WhiteIn(330, 120, 160, 24), 10);
}

}  // namespace
