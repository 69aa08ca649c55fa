// Every command of the popup menu's tree through CMainApp::OnCommand on a started player with a
// data set: the settings word, the check marks of its group, and what the command does to the
// running game (volumes, decoder order, weather, fonts, redraws, title, pause, quit).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/graphics/back_buffer.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/font_list.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"
#include "tests/player/game/game_test_support.h"
#include "tools/sample_movie.h"

namespace {

using game_test::GameRun;

// Threads of this process; a playing movie adds its reader's.
int ThreadCount() {
  int n = 0;
  // Linux keeps one directory per live thread under /proc/self/task, so counting directories
  // counts threads. Without that path the iterator's constructor throws and the test fails.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    n += entry.is_directory() ? 1 : 0;
  }
  return n;
}

// Each test builds its own GameRun in SetUp. Commands go through the window's message queue, as a
// real menu choice would, and the checks compare the settings words with the menu items' flags.
class MenuCommands : public testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<GameRun>("menu-commands",
                                     std::map<std::string, std::string>{{"t", "end\n"}});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test uses app() on a
    // player that did not start.
    ASSERT_TRUE(run_->Started());
  }
  CMainApp& app() { return *run_->app; }
  CPopupMenu& menu() { return *app().popupMenu; }
  void Command(std::uint32_t id) {
    // Posting only queues the message; the pump on the next line dispatches it, so the handler has
    // run when Command returns. The id travels in the low 16 bits of wParam, which makes 65535 the
    // largest one that can be sent.
    PostMessageW(app().GetWindow(), WM_COMMAND, MAKELONG(id, 0), 0);
    HostTestPumpMessages();
  }
  bool Marked(std::uint32_t id) {
    const MenuItem* item = menu().Item(id);
    // An id without an item also gives false. A test that expects no mark therefore does not prove
    // that the item exists; the toggle test checks Enabled as well for that.
    return item != nullptr && (item->flags & kMenuChecked) != 0;
  }
  bool Enabled(std::uint32_t id) {
    const MenuItem* item = menu().Item(id);
    return item != nullptr && (item->flags & kMenuEnabled) != 0;
  }
  // Ids of the group from `first` that carry a mark.
  std::vector<std::uint32_t> MarksOf(std::uint32_t first, std::uint32_t count) {
    // Ids are collected in ascending order. Comparing the result with a one-element list checks
    // two things at once: the chosen item has its mark and no other item of the group kept one.
    std::vector<std::uint32_t> marked;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (Marked(first + k)) marked.push_back(first + k);
    }
    return marked;
  }
  CSoundChannel* Channel(int n) { return app().mixer->GetChannel(n); }

  std::unique_ptr<GameRun> run_;
};

struct ToggleCase {
  const char* name;
  std::uint32_t id;
  // A pointer to member lets one test body read and write whichever settings word the row names.
  std::uint32_t SystemSettings::*word;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the struct's raw bytes.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one inherited through MenuCommands.
class MenuToggles : public MenuCommands, public testing::WithParamInterface<ToggleCase> {};

TEST_P(MenuToggles, SwitchTheWordAndItsMarkBothWays) {
  const ToggleCase& c = GetParam();
  SystemSettings& s = app().settings;
  // Starting from 2 as well as 0 pins down that any non-zero word counts as on: 0 becomes 1, and 2
  // becomes 0 rather than 3 or 1.
  for (const std::uint32_t start : {0u, 2u}) {
    // The word is written without telling the menu, so word and mark may disagree here. The mark
    // checked below must follow the new word; in the second round it is still set from the first
    // and has to go.
    s.*c.word = start;
    Command(c.id);
    EXPECT_EQ(s.*c.word, start == 0 ? 1u : 0u) << "from " << start;
    EXPECT_EQ(Marked(c.id), start == 0) << "from " << start;
    EXPECT_TRUE(Enabled(c.id));
  }
}

// The lambda turns each row's name into part of the test's name, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Tree, MenuToggles,
    testing::Values(ToggleCase{"EffectUse", 40049, &SystemSettings::EFFECT_USE},
                    ToggleCase{"ReadSkip", 40059, &SystemSettings::READ_SKIP},
                    ToggleCase{"VoicePlay", 40067, &SystemSettings::VOICE_PLAY},
                    ToggleCase{"MusicPlay", 40068, &SystemSettings::PCM},
                    ToggleCase{"VoiceAutolock", 40098, &SystemSettings::VOICE_AUTOLOCK},
                    ToggleCase{"SePlay", 40108, &SystemSettings::SE_PLAY},
                    ToggleCase{"MessageShadow", 40125, &SystemSettings::MESSAGE_SADOW},
                    ToggleCase{"LockSkip", 40146, &SystemSettings::LOCK_SKIP},
                    ToggleCase{"DoubleClick", 40158, &SystemSettings::KET_DOUBLE_CLICK},
                    ToggleCase{"ManaVoiceCut", 40177, &SystemSettings::MANA_VOICE_CUT},
                    ToggleCase{"VgaQuality", 40196, &SystemSettings::VGA_QUALITY},
                    ToggleCase{"MessageAuto", 40205, &SystemSettings::MESSAGE_AUTO},
                    ToggleCase{"TextCutMode", 40263, &SystemSettings::TEXT_CUT_MODE},
                    ToggleCase{"Transparency", 40264, &SystemSettings::transparencyOn},
                    ToggleCase{"ManaFullCut", 40327, &SystemSettings::MANA_FULL_CUT},
                    ToggleCase{"LinerMode", 40328, &SystemSettings::LINER_MODE}),
    [](const testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

struct RadioCase {
  const char* name;
  std::uint32_t id;
  std::uint32_t SystemSettings::*word;
  std::uint32_t value;
  // The group is the run of consecutive ids that share one word, and id must lie inside it: 40265
  // with count 11 covers 40265 to 40275.
  std::uint32_t groupFirst;
  std::uint32_t groupCount;
};

void PrintTo(const RadioCase& c, std::ostream* os) { *os << c.name; }

class MenuRadios : public MenuCommands, public testing::WithParamInterface<RadioCase> {};

TEST_P(MenuRadios, StoreTheItemsValueAndMoveTheMark) {
  const RadioCase& c = GetParam();
  Command(c.id);
  EXPECT_EQ(app().settings.*c.word, c.value);
  EXPECT_EQ(MarksOf(c.groupFirst, c.groupCount), std::vector<std::uint32_t>{c.id});
}

// The rows cover three ways from id to value. Plain offset: 40053 - 40051 = 2. Percent falling by
// ten per item: 40088 is nine after 40079, so 100 - 90 = 10. Reversed offset: 40275 is ten after
// 40265, so 10 - 10 = 0.
INSTANTIATE_TEST_SUITE_P(
    Tree, MenuRadios,
    testing::Values(
        RadioCase{"Antialias", 40053, &SystemSettings::textSmoothing, 2, 40051, 4},
        RadioCase{"MusicVol90", 40070, &SystemSettings::MUSIC_VOL, 90, 40069, 10},
        RadioCase{"VoiceVol10", 40088, &SystemSettings::VOICE_VOL, 10, 40079, 10},
        RadioCase{"SeVol50", 40114, &SystemSettings::SE_VOL, 50, 40109, 10},
        RadioCase{"CursorMode", 40122, &SystemSettings::KET_CUR_MODE, 2, 40120, 5},
        RadioCase{"MasterVol90", 40127, &SystemSettings::MASTER_VOL, 90, 40126, 10},
        RadioCase{"MovVol70", 40139, &SystemSettings::MOV_VOL, 70, 40136, 10},
        RadioCase{"DispFreeMode", 40162, &SystemSettings::DISP_FREE_MODE, 2, 40160, 3},
        RadioCase{"CenterKey", 40166, &SystemSettings::KEY_CEN_CTRL, 3, 40163, 6},
        RadioCase{"VoiceCutMode", 40195, &SystemSettings::VOICE_CUT_MODE, 2, 40193, 3},
        RadioCase{"MesLogStart", 40221, &SystemSettings::MES_LOG_START, 1, 40220, 2},
        RadioCase{"MessageSpeed", 40234, &SystemSettings::MESSAGE_SPEED, 9, 40225, 10},
        RadioCase{"AutoBase", 40236, &SystemSettings::MESSAGE_AUTO_BASE, 1, 40235, 10},
        RadioCase{"AutoOne", 40254, &SystemSettings::MESSAGE_AUTO_ONE, 9, 40245, 10},
        RadioCase{"HighQuality", 40259, &SystemSettings::SAOUND_QUALITY, 1, 40258, 2},
        RadioCase{"OggFirst", 40261, &SystemSettings::OGG_USE_LEVEL, 1, 40260, 2},
        RadioCase{"OpacityZero", 40265, &SystemSettings::WINDOW_TRANS, 10, 40265, 11},
        RadioCase{"OpacityFull", 40275, &SystemSettings::WINDOW_TRANS, 0, 40265, 11},
        RadioCase{"MascotVoice", 40280, &SystemSettings::MASCOT_VOICE, 4, 40276, 15},
        RadioCase{"SaveMascotIcon", 40305, &SystemSettings::SAVE_MASCOT_ICON, 14, 40291, 15}),
    [](const testing::TestParamInfo<RadioCase>& info) { return std::string(info.param.name); });

TEST_F(MenuCommands, CharacterVoiceSwitchesTheirOwnCharacterOnly) {
  // The item's offset from 40312 is the index into CHAR_VOICE_USE. The first command must give 0
  // and the second 1, so the test relies on the voice being on at the start.
  Command(40312 + 3);
  EXPECT_EQ(app().settings.CHAR_VOICE_USE[3], 0u);
  EXPECT_FALSE(Marked(40312 + 3));
  EXPECT_TRUE(Marked(40312 + 4));
  // Checked by its word only: 40312 + 15 is 40327, which belongs to the MANA_FULL_CUT toggle and
  // not to a voice.
  EXPECT_EQ(app().settings.CHAR_VOICE_USE[15], 1u);
  Command(40312 + 3);
  EXPECT_EQ(app().settings.CHAR_VOICE_USE[3], 1u);
  EXPECT_TRUE(Marked(40312 + 3));
}

TEST_F(MenuCommands, VolumesAreAppliedToThePlayingChannelsAtOnce) {
  ASSERT_TRUE(run_->StartScript("t"));
  app().PlayBgm(0);
  // Fatal, because the volume checks below dereference the channel.
  ASSERT_NE(Channel(kChannelBgm), nullptr);
  Command(40127);  // "基準音量" 90%: every channel again at its volume times 90%
  EXPECT_EQ(app().settings.MASTER_VOL, 90u);
  EXPECT_EQ(Channel(kChannelBgm)->volume, app().settings.MUSIC_VOL * 90 / 100);
  Command(40071);  // music 80%: the music channel at 80% of the master volume
  // 90 * 80 / 100 = 72. A plain 80 would mean that the master volume chosen above was lost when
  // the music volume changed.
  EXPECT_EQ(Channel(kChannelBgm)->volume, 90u * 80 / 100);
}

TEST_F(MenuCommands, DecoderOrderSwitchesAtOnceAndQualityWaitsForTheNextStart) {
  const DWORD rate = app().mixer->OutputRate();
  // Both orders are chosen in turn, so at least one of the two commands has to change the value,
  // whichever was set at the start.
  Command(40261);
  EXPECT_EQ(app().mixer->DecoderOrder(), 1u);
  Command(40260);
  EXPECT_EQ(app().mixer->DecoderOrder(), 0u);
  // Picks the quality item that differs from the running rate. Choosing the one already in use
  // would leave the rate alone in any case and prove nothing.
  Command(rate == CSoundMixer::kHighRate ? 40258 : 40259);
  EXPECT_EQ(app().mixer->OutputRate(), rate);
}

TEST_F(MenuCommands, AlreadyChosenItemsChangeNothingButTheirSideEffects) {
  SystemSettings& s = app().settings;
  // Anti-aliasing: the level already chosen still redraws the whole screen.
  app().regions->Clear();
  // First id plus current value is the item already chosen. The list was emptied just before, so a
  // region found in it afterwards comes from this command.
  Command(40051 + s.textSmoothing);
  ASSERT_EQ(app().regions->GetCount(), 1u);
  RECT whole{};
  app().regions->GetRect(0, &whole);
  EXPECT_EQ(whole.right - whole.left, 640);
  EXPECT_EQ(whole.bottom - whole.top, 480);
  // Cursor mode: the direction latches are cleared all the same.
  for (std::uint32_t& latch : app().input.latches) latch = 1;
  Command(40120 + s.KET_CUR_MODE);
  for (int d = kLatchUp; d <= kLatchRight; ++d) EXPECT_EQ(app().input.latches[d], 0u) << d;
  // The start latch was set along with the others and must survive: the command clears the four
  // directions, not the whole array.
  EXPECT_EQ(app().input.latches[kLatchStart], 1u);
}

TEST_F(MenuCommands, IdsThatNameNoItemChangeNothing) {
  const SystemSettings before = app().settings;
  const std::uint32_t fontCount = app().fontList->GetCount();
  // Most of these lie right beside real ids: 40050 is between the 40049 toggle and the group from
  // 40051, 40119 just before the cursor group, 40178 + fontCount one past the last font, 40329
  // just after the last toggle.
  for (const std::uint32_t id : {0u, 40000u, 40050u, 40119u, 40178u + fontCount, 40192u, 40307u,
                                 40329u, 65535u}) {
    Command(id);
    // The copy is not renewed between ids, so after one unwanted change every later id fails too;
    // the first id reported is the one to look at.
    EXPECT_EQ(std::memcmp(&before, &app().settings, sizeof before), 0) << id;
  }
  EXPECT_TRUE(IsWindow(app().GetWindow()));
}

TEST_F(MenuCommands, ChosenFontIsGreyedAndMarkedAndBecomesTheMessageFont) {
  const std::uint32_t count = app().fontList->GetCount();
  ASSERT_GE(count, 1u);
  EXPECT_EQ(MarksOf(40178, count), std::vector<std::uint32_t>{40178});
  EXPECT_FALSE(Enabled(40178));
  // The checks above need only one font. Moving the mark needs a second, so the rest is skipped,
  // not failed, where there is none.
  if (count < 2) GTEST_SKIP() << "one font installed";
  Command(40179);
  EXPECT_EQ(app().settings.messageFontIndex, 1u);
  EXPECT_EQ(MarksOf(40178, count), std::vector<std::uint32_t>{40179});
  EXPECT_FALSE(Enabled(40179));
  EXPECT_TRUE(Enabled(40178));
  char name[CFontList::kNameBytes];
  app().fontList->GetName(1, name);
  // Compares the face the message text really uses, so storing the index without switching the
  // font would fail.
  EXPECT_STREQ(MsgFontFaceName(), name);
}

TEST_F(MenuCommands, WeatherSwitchRestartsTheRunningWeatherWithItsDensity) {
  ASSERT_TRUE(run_->StartScript("t"));
  app().settings.SACRA_MODE = 1;
  app().StartWeather(3, 32, 150, 256, 5);
  // Particles appear over several frames, so the test runs frames until one exists, up to 200.
  run_->FramesUntil([&] { return app().CountWeatherParticles() > 0; }, 200);
  ASSERT_GT(app().CountWeatherParticles(), 0u);
  Command(40262);  // off
  EXPECT_EQ(app().settings.SACRA_MODE, 0u);
  EXPECT_FALSE(Marked(40262));
  EXPECT_EQ(app().CountWeatherParticles(), 0u);
  // The type outlives switching off; it is what the next switch back on restarts from.
  EXPECT_EQ(app().weatherType, 3u);
  // A later change of the running density (a script's) is what comes back, not a stale copy.
  app().weatherDensity = 7;
  Command(40262);  // on
  EXPECT_TRUE(Marked(40262));
  EXPECT_EQ(app().weatherType, 3u);
  EXPECT_EQ(app().weather.windDirection, 150);
  EXPECT_EQ(app().weatherDensity, 7);
  EXPECT_EQ(app().weather.spawnInterval, 7u);
  EXPECT_GE(run_->FramesUntil([&] { return app().CountWeatherParticles() > 0; }, 200), 0);

  // A type that cannot be restarted is kept as it is; with no weather only the mark changes.
  app().StopWeather();
  app().weatherType = 2;
  // The mode is on at this point, so these two commands switch it off and on again. The second is
  // the one that could wrongly restart or clear type 2.
  Command(40262);
  Command(40262);
  EXPECT_EQ(app().weatherType, 2u);
  app().weatherType = 0;
  Command(40262);
  EXPECT_EQ(app().weatherType, 0u);
  // Off, because the single command above followed a switch back on.
  EXPECT_EQ(app().settings.SACRA_MODE, 0u);
}

TEST_F(MenuCommands, TitlePauseAndQuit) {
  ASSERT_TRUE(run_->StartScript("t"));
  ASSERT_EQ(app().mode, MODE_SCRIPT);
  Command(40008);
  EXPECT_EQ(app().mode, MODE_TITLE);

  Command(40306);  // "ｼｽﾃﾑ休止"
  EXPECT_EQ(app().active, 0u);
  EXPECT_TRUE(app().mixer->IsSuspended());
  // The window has to be shown and in front before CheckForeground runs, since that call resumes
  // the player only when it finds it there.
  ShowWindow(app().GetWindow(), SW_RESTORE);
  SetForegroundWindow(app().GetWindow());
  app().CheckForeground();
  EXPECT_EQ(app().active, 1u);
  EXPECT_FALSE(app().mixer->IsSuspended());

  app().PlayBgm(0);
  ASSERT_NE(Channel(kChannelBgm), nullptr);
  // Kept in a local because the window is destroyed before the handle is checked.
  const HWND window = app().GetWindow();
  // Posted by hand instead of through Command, whose pump does not report whether the program was
  // asked to quit.
  PostMessageW(window, WM_COMMAND, MAKELONG(40007, 0), 0);
  bool quit = false;
  HostTestPumpMessages(&quit);
  EXPECT_TRUE(quit);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(app().mixer->IsDeviceOpen());
  EXPECT_EQ(app().systemDataWrites, 1u);
}

// "終了" chosen in the menu opened over a playing movie: the movie stops and lets go of its
// reader thread and sound track, all sound stops, and the window closes with system.dat written
// once.
TEST_F(MenuCommands, QuitChosenOverAPlayingMovieStopsItAndEndsOnce) {
  ASSERT_TRUE(run_->StartScript("t"));
  kestrel_tools::SampleMovieOptions options;
  options.width = 320;
  options.height = 240;
  options.frames = 60;
  options.jmv.frameRate = 15;
  options.sound = "ogg";
  const std::filesystem::path data = std::filesystem::path(getenv("KESTREL_PROGRAM_DIR")) / "data";
  // The file must be in the data folder before PlayMovie looks it up by its bare name.
  ASSERT_TRUE(kestrel_tools::WriteSampleMovie((data / "op_grd").string(), options));
  // Counted after the player has started and the sample is written, so the one extra thread
  // expected below is the movie's reader.
  const int threadsBefore = ThreadCount();
  ASSERT_EQ(app().PlayMovie("op_grd"), 0u);
  app().OnIdle();
  ASSERT_EQ(app().backBuffer->IsMoviePlaying(), 1u);
  EXPECT_EQ(ThreadCount(), threadsBefore + 1);
  EXPECT_NE(Channel(kChannelBgm), nullptr) << "the sound track";

  // START opens the menu over the movie; UP highlights its last item, "終了"; C chooses it.
  const GXKeyList keys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  const HWND window = app().GetWindow();
  // Each press ends its frame before its release, or the device would hold the release (and
  // every key after it) back for the frame that has not read the press yet.
  HostTestKey(static_cast<unsigned>(keys.vkStart), true);
  HostTestPumpMessages();
  HostTestEndFrame();
  HostTestKey(static_cast<unsigned>(keys.vkStart), false);
  HostTestPumpMessages();
  // Fatal, because without an open menu the UP and C presses below would go to the game instead.
  ASSERT_EQ(menu().IsOpen(), 1u);
  for (const short key : {keys.vkUp, keys.vkC}) {
    HostTestKey(static_cast<unsigned>(key), true);
    HostTestPumpMessages();
    // The pump has put the press into the input state; this turn lets the menu act on it before
    // the frame ends.
    app().OnIdle();
    HostTestEndFrame();
    // The release is only queued here. The next key's pump delivers it, and for the last key the
    // pump that looks for the quit message.
    HostTestKey(static_cast<unsigned>(key), false);
  }
  EXPECT_EQ(menu().IsOpen(), 0u);
  bool quit = false;
  HostTestPumpMessages(&quit);
  EXPECT_TRUE(quit);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(app().backBuffer->IsMoviePlaying(), 0u);
  EXPECT_EQ(app().backBuffer->movie, nullptr);
  EXPECT_FALSE(app().mixer->IsDeviceOpen());
  EXPECT_EQ(Channel(kChannelBgm), nullptr);
  EXPECT_EQ(app().systemDataWrites, 1u);
  // The reader's thread has ended (a detached thread leaves the task list a moment later).
  for (int wait = 0; wait < 100 && ThreadCount() > threadsBefore; ++wait) {
    // Waits at most 100 times 10 ms, about a second, and stops as soon as the count is back.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Not an exact match: threads counted before the movie may have ended with the shut-down as
  // well.
  EXPECT_LE(ThreadCount(), threadsBefore);
}

}  // namespace
