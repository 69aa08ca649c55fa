// The whole chain: the sample game's scenario, assembled by the mes tool, packed with its
// pictures and sounds by the converter's batch run, played headless by kestrelce5 and kestrelce30
// with scripted taps. Screenshots (read back by ImageMagick) show the room, both characters, the
// message window with its text and the choice boxes; the captured audio holds the music and the
// voice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "game_test_support.h"
#include "tests/sample_data_set.h"
#include "tools/sample_game.h"
#include "tools/sample_movie.h"
#include "tools/sample_scenario.h"

namespace {

namespace fs = std::filesystem;
using game_test::Near;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The converted data set, made once: both screen sizes in one program folder.
class EndToEnd : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    root_ = game_test::TempFolder("e2e").string();
    // The small screen's pictures beside the large screen's set.
    const sample_data_set::Kept kept = sample_data_set::Converted(
        {"--encoder mp3 --screen 640", "--screen 320 --bgm-se off --voice off"});
    ASSERT_EQ(kept.error, "");
    const std::string out = root_ + "/out";
    ASSERT_EQ(sample_data_set::CopyFolder(kept.out, out), "");
    ready_ = fs::exists(out + "/data/grpack_v.mlz") && fs::exists(out + "/data/grpack.mlz") &&
             fs::exists(out + "/data/voice.mlz") && fs::exists(out + "/data/bgm/000.mp3");
  }
  static void TearDownTestSuite() {
    if (getenv("KESTREL_KEEP_E2E") == nullptr) fs::remove_all(root_);
  }

  // The landscape screenshot as RGB bytes, through ImageMagick.
  static std::vector<std::uint8_t> ReadShot(const std::string& png, int* width, int* height) {
    const std::string raw = png + ".rgb";
    if (Shell("convert '" + png + "' -depth 8 rgb:'" + raw + "' 2>/dev/null") != 0) return {};
    const auto size = game_test::PngSizeOf(png);
    *width = size.first;
    *height = size.second;
    return game_test::ReadBytes(raw);
  }

  static std::string root_;
  static bool ready_;
};
std::string EndToEnd::root_;
bool EndToEnd::ready_ = false;

// The GAPI counts the device writes to the event log when the display closes.
struct GapiCounts {
  bool found = false;
  int begins = -1, nulls = -1, ends = -1, outside = -1;
};
GapiCounts ReadGapiCounts(const std::string& log) {
  const std::vector<std::uint8_t> bytes = game_test::ReadBytes(log);
  const std::string text(bytes.begin(), bytes.end());
  GapiCounts c;
  const std::size_t at = text.find("gx begin ");
  if (at == std::string::npos) return c;
  c.found = std::sscanf(text.c_str() + at, "gx begin %d null %d end %d outside %d", &c.begins,
                        &c.nulls, &c.ends, &c.outside) == 4;
  return c;
}

struct Shot {
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
  // The pixel at a point of the 800x600 space, 0xRRGGBB.
  std::uint32_t At(int x, int y) const {
    const int px = x * width / 800;
    const int py = y * height / 600;
    const std::size_t at = (static_cast<std::size_t>(py) * width + px) * 3;
    if (at + 2 >= rgb.size()) return 0xFFFFFFFF;
    return (rgb[at] << 16) | (rgb[at + 1] << 8) | rgb[at + 2];
  }
  // How many of the points show the colour (petals may drift over one of them).
  int Count(std::initializer_list<std::pair<int, int>> points, std::uint32_t colour,
            int tolerance = 28) const {
    int n = 0;
    for (const auto& [x, y] : points) n += Near(At(x, y), colour, tolerance) ? 1 : 0;
    return n;
  }
  // Pixels of a rectangle (800x600 units) that are nearly white.
  int WhiteIn(int x, int y, int w, int h) const {
    int n = 0;
    for (int yy = y; yy < y + h; yy += 2) {
      for (int xx = x; xx < x + w; xx += 2) {
        const std::uint32_t p = At(xx, yy);
        if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0) ++n;
      }
    }
    return n;
  }
};

// The logo, the skipped opening movie and the title's entrance take about 480 frames; two taps on
// the title's first button open the story menu, two on its first group the route menu, and two
// on its start button begin the first story after the menu's 2000 ms rule transition and a
// 500 ms pause, near frame kSceneStart.
constexpr int kSceneStart = 730;

// The frames and points (640x480 pixels) of the six taps that lead from the title to the scene.
struct PathTap {
  int frame, x, y;
};
constexpr PathTap kPathToTheScene[] = {
    {kSceneStart - 208, 320, 160}, {kSceneStart - 204, 320, 160},  // title: new game
    {kSceneStart - 190, 320, 142}, {kSceneStart - 186, 320, 142},  // story menu: first group
    {kSceneStart - 170, 128, 408}, {kSceneStart - 166, 128, 408},  // route menu: start
};

// A frame number as the screenshots' names write it.
std::string Frame(int frame) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", frame);
  return text;
}

// Blend of `front` at alpha a/256 over `back`.
std::uint32_t Blend(std::uint32_t front, std::uint32_t back, int a) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int f = (front >> shift) & 0xFF;
    const int b = (back >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>((f * a + b * (256 - a)) / 256) << shift;
  }
  return out;
}

TEST_P(EndToEnd, SampleScenarioPlaysWithPicturesTextAndSound) {
  ASSERT_TRUE(ready_) << "conversion failed: see " << root_ << "/conv.log";
  const std::string program = GetParam();
  const bool small = program == "kestrelce30";
  const int scale = small ? 2 : 1;  // taps are screen pixels: 640x480 or 320x240
  const std::string run = root_ + "/" + program;
  fs::create_directories(run + "/shots");
  constexpr int kStart = kSceneStart;
  {
    std::ofstream script(run + "/input.txt");
    for (const PathTap& t : kPathToTheScene) {
      script << t.frame << " tap " << t.x / scale << " " << t.y / scale << "\n";
    }
    script << kStart + 150 << " shot\n"
           << kStart + 160 << " tap " << 320 / scale << " " << 400 / scale << "\n"  // next message
           << kStart + 200 << " tap " << 320 / scale << " " << 400 / scale << "\n"  // to the choice
           << kStart + 215 << " shot\n"
           << kStart + 220 << " tap " << 320 / scale << " " << 192 / scale << "\n"  // highlight
           << kStart + 225 << " tap " << 320 / scale << " " << 192 / scale << "\n"  // and take it
           << kStart + 240 << " shot\n";
  }
  const std::string out = root_ + "/out";
  const std::string command = "KESTREL_DEVICE=headless KESTREL_PROGRAM_DIR=" + out +
                              " KESTREL_INSTANCE=" + run + " KESTREL_AUDIO=capture:" + run +
                              "/audio.wav KESTREL_SHOTS=" + run + "/shots KESTREL_INPUT=" + run +
                              "/input.txt KESTREL_GX_WATCH=1 KESTREL_EVENT_LOG=" + run +
                              "/events.log KESTREL_FRAMES=" + std::to_string(kStart + 260) +
                              " timeout 120 " + KESTREL_BINARY_DIR +
                              "/player/" + program + " >" + run + "/player.log 2>&1";
  ASSERT_EQ(Shell(command), 0) << command;
  // kestrelce30 draws through GAPI, and only inside its brackets; the other builds draw through
  // the raw frame buffer.
  const GapiCounts gapi = ReadGapiCounts(run + "/events.log");
  ASSERT_TRUE(gapi.found);
  if (small) {
    EXPECT_GT(gapi.begins, 100);
    EXPECT_EQ(gapi.ends, gapi.begins - gapi.nulls);
  } else {
    EXPECT_EQ(gapi.begins, 0);
  }
  EXPECT_EQ(gapi.outside, 0);

  // Frame 150: the first line has been typed and waits.
  Shot stage;
  stage.rgb = ReadShot(run + "/shots/frame_" + Frame(kStart + 150) + ".png", &stage.width, &stage.height);
  ASSERT_FALSE(stage.rgb.empty());
  EXPECT_EQ(stage.width, small ? 320 : 640);
  EXPECT_GE(stage.Count({{20, 100}, {30, 300}, {60, 40}}, kestrel_tools::kSampleRoomLeft), 2);
  EXPECT_GE(stage.Count({{780, 100}, {760, 300}, {700, 40}}, kestrel_tools::kSampleRoomRight), 2);
  EXPECT_GE(stage.Count({{190, 200}, {150, 300}, {230, 150}}, kestrel_tools::kSampleMina), 2);
  EXPECT_GE(stage.Count({{610, 200}, {570, 300}, {650, 150}}, kestrel_tools::kSampleRen), 2);
  // The window: its frame, the half-transparent panel over the room, white text in the first
  // line of the box and nothing white in its last line.
  EXPECT_GE(stage.Count({{8, 382}, {300, 381}, {500, 382}}, kestrel_tools::kSampleWindowFrame), 2);
  EXPECT_GE(stage.Count(
                {{300, 575}, {320, 570}, {340, 580}},
                Blend(kestrel_tools::kSampleWindowPanel, kestrel_tools::kSampleRoomLeft, 128), 32),
            2);
  EXPECT_GT(stage.WhiteIn(44, 456, 420, 28), 20);
  EXPECT_EQ(stage.WhiteIn(44, 540, 420, 28), 0);

  // Frame 215: the two choice boxes over the stage, half transparent.
  Shot choice;
  choice.rgb = ReadShot(run + "/shots/frame_" + Frame(kStart + 215) + ".png", &choice.width, &choice.height);
  ASSERT_FALSE(choice.rgb.empty());
  EXPECT_GE(choice.Count({{165, 228}, {185, 260}, {200, 226}},
                         Blend(0x203060, kestrel_tools::kSampleMina, 128), 32),
            2);
  EXPECT_GE(choice.Count({{500, 290}, {520, 286}, {560, 292}},
                         Blend(0x203060, kestrel_tools::kSampleRen, 128), 32),
            2);
  // Frame 240: the choice was taken; its boxes are gone and the answer is being typed.
  Shot after;
  after.rgb = ReadShot(run + "/shots/frame_" + Frame(kStart + 240) + ".png", &after.width, &after.height);
  ASSERT_FALSE(after.rgb.empty());
  EXPECT_GE(after.Count({{170, 230}, {200, 232}, {250, 236}}, kestrel_tools::kSampleMina), 2);

  // The sound: the scene's music alone at first, the voice over it once the first line is shown.
  const auto wav = game_test::ReadBytes(run + "/audio.wav");
  ASSERT_GT(wav.size(), 44u);
  const std::uint32_t rate = wav[24] | (wav[25] << 8) | (wav[26] << 16) | (wav[27] << 24);
  std::vector<std::int16_t> samples((wav.size() - 44) / 2);
  std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
  const std::size_t window = rate / 10;
  int musicAlone = -1;
  int voice = -1;
  int index = 0;
  // Frames are 16 ms apart: the scene's sound begins near this window.
  const int sceneStart = kStart * 16 / 100;
  for (std::size_t at = 0; at + window <= samples.size() / 2; at += window, ++index) {
    if (index < sceneStart - 3) continue;
    const double music = game_test::ToneShare(samples, rate, at, window, 440.0);
    const double spoken = game_test::ToneShare(samples, rate, at, window, 300.0);
    if (musicAlone < 0 && music > 0.5 && spoken < 0.05) musicAlone = index;
    if (musicAlone >= 0 && voice < 0 && spoken > 0.3) voice = index;
  }
  EXPECT_GE(musicAlone, 0);
  EXPECT_GT(voice, musicAlone);
  // The voice comes with the first line (frame 91 or so of the scene, about 1.5 s in).
  EXPECT_GE(voice - sceneStart, 12);
  EXPECT_LE(voice - sceneStart, 30);
}

// kestrelce30 with every other GXBeginDraw giving NULL, through the title's opening movie and
// into the scenario: it stays up, skips those accesses and touches the screen only inside its
// brackets.
TEST_P(EndToEnd, GapiBeginsThatGiveNullAreSkipped) {
  if (std::string(GetParam()) != "kestrelce30") GTEST_SKIP() << "draws through the raw frame buffer";
  ASSERT_TRUE(ready_);
  const std::string run = root_ + "/gapi-null";
  const std::string out = root_ + "/out-movie";
  fs::create_directories(run);
  fs::copy(root_ + "/out", out, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_TRUE(kestrel_tools::WriteSampleMovie(out + "/data/op_grd",
                                              kestrel_tools::SampleOpeningMovieOptions()));
  {
    std::ofstream script(run + "/input.txt");
    script << "200 tap 160 200\n260 tap 160 200\n300 tap 160 96\n";
  }
  const std::string command = "KESTREL_DEVICE=headless KESTREL_PROGRAM_DIR=" + out +
                              " KESTREL_INSTANCE=" + run + " KESTREL_AUDIO=null KESTREL_INPUT=" +
                              run + "/input.txt KESTREL_GX_FAIL_EVERY=2 KESTREL_GX_WATCH=1 " +
                              "KESTREL_EVENT_LOG=" + run + "/events.log KESTREL_FRAMES=400 " +
                              "timeout 120 " + KESTREL_BINARY_DIR + "/player/kestrelce30 >" + run +
                              "/player.log 2>&1";
  ASSERT_EQ(Shell(command), 0) << command;
  const GapiCounts gapi = ReadGapiCounts(run + "/events.log");
  ASSERT_TRUE(gapi.found);
  EXPECT_GT(gapi.begins, 100);
  EXPECT_GE(gapi.nulls, gapi.begins / 2);
  EXPECT_EQ(gapi.ends, gapi.begins - gapi.nulls);
  EXPECT_EQ(gapi.outside, 0);
}

// Taps whose stylus goes down and up before the next frame (a quick click) still move the game
// on, one step each: the same run as above, with every tap, the title's included, shorter than a
// frame.
TEST_P(EndToEnd, TapsShorterThanAFrameStillCount) {
  ASSERT_TRUE(ready_) << "conversion failed: see " << root_ << "/conv.log";
  const std::string program = GetParam();
  const bool small = program == "kestrelce30";
  const int scale = small ? 2 : 1;
  const std::string run = root_ + "/" + program + "-quick";
  fs::create_directories(run + "/shots");
  constexpr int kStart = kSceneStart;
  {
    std::ofstream script(run + "/input.txt");
    auto quickTap = [&](int frame, int x, int y) {
      script << frame << " touch " << x / scale << " " << y / scale << "\n"
             << frame << " lift\n";
    };
    for (const PathTap& t : kPathToTheScene) quickTap(t.frame, t.x, t.y);
    quickTap(kStart + 160, 320, 400);
    quickTap(kStart + 200, 320, 400);
    script << kStart + 215 << " shot\n";
    quickTap(kStart + 220, 320, 192);
    quickTap(kStart + 225, 320, 192);
    script << kStart + 240 << " shot\n";
  }
  const std::string command = "KESTREL_DEVICE=headless KESTREL_PROGRAM_DIR=" + root_ +
                              "/out KESTREL_INSTANCE=" + run + " KESTREL_AUDIO=null KESTREL_SHOTS=" +
                              run + "/shots KESTREL_INPUT=" + run + "/input.txt KESTREL_FRAMES=" +
                              std::to_string(kStart + 245) + " timeout 120 " + KESTREL_BINARY_DIR +
                              "/player/" + program + " >" + run + "/player.log 2>&1";
  ASSERT_EQ(Shell(command), 0) << command;
  Shot choice;
  choice.rgb = ReadShot(run + "/shots/frame_" + Frame(kStart + 215) + ".png", &choice.width,
                        &choice.height);
  ASSERT_FALSE(choice.rgb.empty());
  EXPECT_GE(choice.Count({{165, 228}, {185, 260}, {200, 226}},
                         Blend(0x203060, kestrel_tools::kSampleMina, 128), 32),
            2);
  Shot after;
  after.rgb = ReadShot(run + "/shots/frame_" + Frame(kStart + 240) + ".png", &after.width,
                       &after.height);
  ASSERT_FALSE(after.rgb.empty());
  EXPECT_GE(after.Count({{170, 230}, {200, 232}, {250, 236}}, kestrel_tools::kSampleMina), 2);
}

INSTANTIATE_TEST_SUITE_P(Builds, EndToEnd, testing::Values("kestrelce5", "kestrelce30"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
