// The popup menu in the real program: kestrelce5 plays the sample game (converted by convKestrel)
// headless, from a prepared kestrel.cfg and save folder, driven through START and the keys by an
// input script. A first run saves into slot 2 from the menu and quits from it; a second run finds
// the slot's caption, check mark and thumbnail on the menu, loads it, and shows the screen of the
// save again. A third run quits from the menu while the opening movie plays. inotify counts the
// writes of the files a user would hate to lose: each is written once, when the player ends (the
// save and system.dat also at the save).
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ce/device/testing.h"
#include "player/game/save_slot_captions.h"
#include "player/system/display.h"
#include "player/system/sys_font.h"
#include "process_runner.h"
#include "shell_test_support.h"
#include "tests/player/game/game_test_support.h"
#include "tests/sample_data_set.h"
#include "tools/sample_game.h"
#include "tools/sample_scenario.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int W = 640;
constexpr int H = 480;
constexpr std::uint16_t kPanel = 0xD699;
constexpr std::uint16_t kHighlight = 0x0010;
// The menu's rows: item i from y = 34 + 13 i; its bottom line (y + 12) holds no text, so it shows
// whether the row is highlighted.
int RowTop(int index) { return 34 + 13 * index; }

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A screenshot read back through ImageMagick, as RGB565 again (the PNG widens each field by
// repeating its top bits, so the narrowing is exact).
struct Shot {
  std::vector<std::uint16_t> pixels;
  bool Read(const fs::path& png) {
    const std::string raw = png.string() + ".rgb";
    if (Shell("convert '" + png.string() + "' -depth 8 rgb:'" + raw + "' 2>/dev/null") != 0) {
      return false;
    }
    const game_test::Bytes rgb = game_test::ReadBytes(raw);
    if (rgb.size() != static_cast<std::size_t>(W) * H * 3) return false;
    pixels.resize(static_cast<std::size_t>(W) * H);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint16_t>(((rgb[3 * i] >> 3) << 11) |
                                             ((rgb[3 * i + 1] >> 2) << 5) | (rgb[3 * i + 2] >> 3));
    }
    return true;
  }
  std::uint16_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * W + x]; }
};

// The pixels where two shots differ: their count and bounding box.
struct Difference {
  int count = 0;
  int left = W, top = H, right = 0, bottom = 0;
};
Difference Compare(const Shot& a, const Shot& b) {
  Difference d;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      ++d.count;
      d.left = std::min(d.left, x);
      d.top = std::min(d.top, y);
      d.right = std::max(d.right, x + 1);
      d.bottom = std::max(d.bottom, y + 1);
    }
  return d;
}

// Colours within `tolerance` per 8-bit channel.
bool Near565(std::uint16_t a, std::uint16_t b, int tolerance) {
  return game_test::Near(game_test::FromRgb565(a), game_test::FromRgb565(b), tolerance);
}

// Completed writes of files in watched folders, by file name: a file written in place counts at
// its close, a file written beside and renamed over counts at the rename.
class WriteWatch {
 public:
  explicit WriteWatch(const std::vector<fs::path>& folders) {
    fd_ = inotify_init1(IN_NONBLOCK);
    for (const fs::path& folder : folders) {
      inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
  }
  ~WriteWatch() {
    if (fd_ >= 0) close(fd_);
  }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::map<std::string, int> Writes() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) ++writes_[event->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return writes_;
  }

 private:
  int fd_ = -1;
  std::map<std::string, int> writes_;
};

// The 16-bit bottom-up BMP thumbnail of a save file (its offset in the u32 at byte 4), top-down.
bool ReadThumbnail(const game_test::Bytes& save, std::vector<std::uint16_t>* topDown, int* w,
                   int* h) {
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(save[at] | (save[at + 1] << 8) | (save[at + 2] << 16) |
                                      (static_cast<std::uint32_t>(save[at + 3]) << 24));
  };
  if (save.size() < 8) return false;
  const std::size_t bmp = u32(4);
  if (bmp + 54 > save.size() || save[bmp] != 'B' || save[bmp + 1] != 'M' || save[bmp + 28] != 16) {
    return false;
  }
  *w = static_cast<int>(u32(bmp + 18));
  *h = static_cast<int>(u32(bmp + 22));
  const std::size_t stride = (static_cast<std::size_t>(*w) * 2 + 3) & ~std::size_t{3};
  if (*w <= 0 || *h <= 0 || bmp + 54 + stride * *h > save.size()) return false;
  topDown->assign(static_cast<std::size_t>(*w) * *h, 0);
  for (int row = 0; row < *h; ++row)
    for (int x = 0; x < *w; ++x) {
      const std::size_t at = bmp + 54 + stride * row + 2 * x;
      (*topDown)[static_cast<std::size_t>(*h - 1 - row) * *w + x] =
          static_cast<std::uint16_t>(save[at] | (save[at + 1] << 8));
    }
  return true;
}

class PopupMenuProgram : public testing::Test {
 protected:
  // The sample game converted for the 640x480 screen (kept for the whole build; each test copies
  // it).
  static void SetUpTestSuite() {
    root_ = game_test::TempFolder("menu-program");
    const sample_data_set::Kept kept =
        sample_data_set::Converted({"--screen 640 --encoder mp3"});
    ASSERT_EQ(kept.error, "");
    const fs::path game = kept.game;
    converted_ = kept.out;
    ASSERT_TRUE(fs::exists(converted_ / "data" / "grpack_v.mlz"));
    movie_ = game / "AdvData" / "MOVIE";
  }
  static void TearDownTestSuite() {
    if (getenv("KESTREL_KEEP_MENU_PROGRAM") == nullptr) fs::remove_all(root_);
  }

  // A program folder of the test's own: the converted data set, a kestrel.cfg without weather
  // (whose petals would move between the two runs) and with the fastest text, and a save
  // folder whose slot 2 holds a damaged file that the save must replace.
  void SetUp() override {
    program_ = root_ / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(program_);
    fs::copy(converted_, program_, fs::copy_options::recursive);
    std::ofstream(program_ / "kestrel.cfg", std::ios::binary)
        << "[SYSTEM_CONFIG]\r\nSACRA_MODE=0\r\nKEY_CEN_CTRL=1\r\n"
           "[MESSAGE_CONFIG]\r\nMESSAGE_SPEED=0\r\n";
    saves_ = program_ / "data" / "save";
    fs::create_directories(saves_);
    std::ofstream(saves_ / "save003.dat", std::ios::binary) << "QSN0 cut short";
  }

  // Runs kestrelce5 on the program folder with an input script; its exit code. `writes` gets the
  // writes of the program folder's and the save folder's files during the run.
  int RunPlayer(const std::string& name, const std::string& input, int frames,
                std::map<std::string, int>* writes) {
    const fs::path run = program_ / name;
    fs::create_directories(run / "shots");
    std::ofstream(run / "input.txt") << input;
    WriteWatch watch({program_, saves_});
    EXPECT_TRUE(watch.ok());
    shell_test::ChildProcess player({shell_test::PlayerProgram("kestrelce5")},
                                    {{"KESTREL_DEVICE", "headless"},
                                     {"KESTREL_AUDIO", "null"},
                                     {"KESTREL_PROGRAM_DIR", program_.string()},
                                     {"KESTREL_INSTANCE", run.string()},
                                     {"KESTREL_SHOTS", (run / "shots").string()},
                                     {"KESTREL_INPUT", (run / "input.txt").string()},
                                     {"KESTREL_FRAMES", std::to_string(frames)}});
    const int code = player.Wait(180s);
    *writes = watch.Writes();
    return code;
  }
  fs::path ShotPath(const std::string& run, int frame) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", frame);
    return program_ / run / "shots" / name;
  }
  Shot ShotOf(const std::string& run, int frame) const {
    Shot shot;
    EXPECT_TRUE(shot.Read(ShotPath(run, frame))) << ShotPath(run, frame);
    return shot;
  }

  static fs::path root_;
  static fs::path converted_;
  static fs::path movie_;
  fs::path program_;
  fs::path saves_;
};
fs::path PopupMenuProgram::root_;
fs::path PopupMenuProgram::converted_;
fs::path PopupMenuProgram::movie_;

// The highlighted row `index` of the open menu as the system font draws `text` on it: the bar
// and the white caption, in the landscape pixels of the caption's cells.
std::vector<std::uint16_t> HighlightedCaption(const char* text, int index) {
  HostTestResetDevice(HostPanelKind::kPortrait480x640);
  SetScreenWidth(W);
  SetScreenHeight(H);
  // A screen-sized buffer in screen-memory order, as the menu draws into.
  std::vector<std::uint16_t> surface(static_cast<std::size_t>(W) * H, kHighlight);
  CSysFont font;
  font.DrawText(surface.data(), text, 12, RowTop(index), 0xFFFFFF, 12);
  const int cells = static_cast<int>(std::strlen(text)) * 6;
  std::vector<std::uint16_t> row;
  for (int y = RowTop(index); y < RowTop(index) + 12; ++y)
    for (int x = 12; x < 12 + cells; ++x)
      row.push_back(surface[static_cast<std::size_t>(W - 1 - x) * H + y]);
  return row;
}
std::vector<std::uint16_t> CaptionCells(const Shot& shot, const char* text, int index) {
  const int cells = static_cast<int>(std::strlen(text)) * 6;
  std::vector<std::uint16_t> row;
  for (int y = RowTop(index); y < RowTop(index) + 12; ++y)
    for (int x = 12; x < 12 + cells; ++x) row.push_back(shot.At(x, y));
  return row;
}

TEST_F(PopupMenuProgram, SaveIntoSlotTwoFromTheMenuQuitThenLoadItBack) {
  // First run: a new game from the title through the story menu's first group and its route
  // menu's start button; at the story's first message START opens the menu, DOWN DOWN RIGHT
  // enters "ｾｰﾌﾞ", three DOWNs reach slot 2 and C saves; then START, UP ("終了"), C.
  const std::string first =
      "500 tap 320 160\n504 tap 320 160\n518 tap 320 142\n522 tap 320 142\n"
      "538 tap 128 408\n542 tap 128 408\n"
      "904 shot\n"
      "906 press start\n908 press down\n910 press down\n912 press right\n"
      "914 press down\n916 press down\n918 press down\n919 shot\n920 press c\n"
      "934 shot\n"
      "944 press start\n946 press up\n948 press c\n";
  std::map<std::string, int> writes;
  ASSERT_EQ(RunPlayer("first", first, 2000, &writes), 0);
  EXPECT_FALSE(fs::exists(ShotPath("first", 2000))) << "the menu's quit ended the program";
  EXPECT_EQ(writes["save003.dat"], 1);
  EXPECT_EQ(writes["system.dat"], 2) << "at the save and at the end";
  EXPECT_EQ(writes["kestrel.cfg"], 1);
  // The prepared settings were kept and written back.
  const game_test::Bytes config = game_test::ReadBytes(program_ / "kestrel.cfg");
  EXPECT_NE(std::string(config.begin(), config.end()).find("SACRA_MODE=0\r\n"), std::string::npos);

  const Shot atSave = ShotOf("first", 904);
  const Shot saveLevel = ShotOf("first", 919);
  EXPECT_EQ(saveLevel.At(20, RowTop(2) + 12), kHighlight) << "slot 2 highlighted";
  EXPECT_EQ(saveLevel.At(20, RowTop(1) + 12), kPanel);
  // The menu closed after the save and gave the picture back; only the text-wait mark blinks.
  const Difference afterSave = Compare(atSave, ShotOf("first", 934));
  EXPECT_LE(afterSave.right - afterSave.left, 16);
  EXPECT_LE(afterSave.bottom - afterSave.top, 16);

  const game_test::Bytes save = game_test::ReadBytes(saves_ / "save003.dat");
  ASSERT_GT(save.size(), 100u);
  EXPECT_EQ(std::string(save.begin(), save.begin() + 4), "QSN0");
  SaveSlotCaption caption{};
  ASSERT_EQ(
      ReadSaveSlotCaption((shell_test::WindowsForm(saves_) + "\\").c_str(), 2, &caption, nullptr),
      1u);
  std::vector<std::uint16_t> thumbnail;
  int tw = 0;
  int th = 0;
  ASSERT_TRUE(ReadThumbnail(save, &thumbnail, &tw, &th));
  EXPECT_EQ(tw, 160 * W / 800);
  EXPECT_EQ(th, 120 * H / 600);
  // The thumbnail is the screen of the save made small.
  int alike = 0;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      const std::uint16_t screen = atSave.At(x * W / tw + W / tw / 2, y * H / th + H / th / 2);
      alike += Near565(thumbnail[static_cast<std::size_t>(y) * tw + x], screen, 48) ? 1 : 0;
    }
  EXPECT_GT(alike, tw * th * 9 / 10);

  // Second run: on the title START, DOWN, RIGHT opens "ﾛｰﾄﾞ"; DOWN passes the two empty slots
  // and lands on slot 2, whose thumbnail appears; C loads it.
  const std::string second =
      "500 press start\n502 press down\n504 press right\n506 press down\n507 shot\n"
      "508 press c\n"
      "600 shot\n700 shot\n";
  ASSERT_EQ(RunPlayer("second", second, 800, &writes), 0);
  EXPECT_EQ(writes["save003.dat"], 0);
  EXPECT_EQ(writes["kestrel.cfg"], 1);

  const Shot loadLevel = ShotOf("second", 507);
  EXPECT_EQ(loadLevel.At(20, RowTop(0) + 12), kPanel);
  EXPECT_EQ(loadLevel.At(20, RowTop(1) + 12), kPanel);
  EXPECT_EQ(loadLevel.At(20, RowTop(2) + 12), kHighlight);
  // Slot 2's caption as the file gives it, on the bar, and the newest save's check mark beside
  // it only.
  EXPECT_EQ(CaptionCells(loadLevel, caption.text, 2), HighlightedCaption(caption.text, 2))
      << caption.text;
  EXPECT_EQ(loadLevel.At(4 + 2, RowTop(2) + 6), 0x0000);
  EXPECT_EQ(loadLevel.At(4 + 2, RowTop(0) + 6), kPanel);
  // The thumbnail at the top-right corner, upright and framed.
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      ASSERT_EQ(loadLevel.At(W - tw + x, y), thumbnail[static_cast<std::size_t>(y) * tw + x])
          << x << "," << y;
    }
  EXPECT_EQ(loadLevel.At(W - 1 - tw, th / 2), 0xFFFF);
  EXPECT_EQ(loadLevel.At(W - 1, th), 0x630C);
  EXPECT_EQ(loadLevel.At(W - 1, th + 1), 0x0000);

  // The loaded game shows the screen of the save (the text-wait mark may blink in another phase).
  for (const int frame : {600, 700}) {
    const Difference d = Compare(atSave, ShotOf("second", frame));
    EXPECT_LE(d.count, 16 * 16) << frame;
    if (d.count > 0) {
      EXPECT_LE(d.right - d.left, 16) << frame;
      EXPECT_LE(d.bottom - d.top, 16) << frame;
    }
  }
  LocalFree(caption.thumbnail);
}

TEST_F(PopupMenuProgram, QuitFromTheMenuWhileTheOpeningMovieRuns) {
  for (const char* file : {"op_grd.jmv", "op_grd.ogg"}) {
    fs::copy_file(movie_ / file, program_ / "data" / file);
  }
  // The logo ends at frame 160, whose step starts the movie; the movie runs between two frames,
  // so the START of frame 161 reaches it. Frames go on while the menu is open.
  const std::string input =
      "150 shot\n160 shot\n161 press start\n162 shot\n163 press up\n164 press c\n";
  std::map<std::string, int> writes;
  ASSERT_EQ(RunPlayer("movie", input, 600, &writes), 0);
  EXPECT_FALSE(fs::exists(ShotPath("movie", 600))) << "the menu's quit ended the program";
  EXPECT_EQ(writes["kestrel.cfg"], 1);
  EXPECT_EQ(writes["system.dat"], 1);
  EXPECT_EQ(writes["save003.dat"], 0);

  // The menu over the movie's first picture, not over the logo.
  const Shot logo = ShotOf("movie", 150);
  const Shot movie = ShotOf("movie", 160);
  const Shot menu = ShotOf("movie", 162);
  EXPECT_EQ(menu.At(0, 0), kPanel);
  int moviePixels = 0;
  int logoPixels = 0;
  for (int y = 300; y < H; y += 4)
    for (int x = 320; x < W; x += 4) {
      moviePixels += menu.At(x, y) == movie.At(x, y) ? 1 : 0;
      logoPixels += menu.At(x, y) == logo.At(x, y) ? 1 : 0;
    }
  EXPECT_EQ(moviePixels, 45 * 80);
  EXPECT_LT(logoPixels, 45 * 80 / 10);
}

}  // namespace
