// Start-up over a table of kestrel.cfg files: the settings words with their reductions, the
// sound output's rate and the device volume, the menu's marks, the fonts, the extras pages and
// the key map.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/kernel/path_mapping.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/font_list.h"
#include "player/system/main_app.h"
#include "player/system/popup_menu.h"
#include "player/system/win_main.h"
#include "shell_test_support.h"
#include "tests/platform/ce/gdi_test_support.h"
#include "tests/platform/ce/private_fonts.h"

namespace {

// Runs the player's real start-up against a simulated device and checks the resulting settings,
// menu marks, mixer, fonts and keys. StartedPlayer prepares the folder, the device and the file,
// starts the player and tears it all down. The table cases each pair one file with one check
// function, while the font tests put a private font set in place before starting. Program folder,
// device and message font are shared by the whole process, so one player has to end before the
// next starts.
constexpr DWORD kVolumeBefore = 0x12341234;

// Owns one run of the player. Started() has to be true before app(), MarksOf() or FontName() is
// used, since they go through session_.app, and none of them belongs after QuitAndReadFile(),
// which shuts the session down.
class StartedPlayer {
 public:
  // Starts the player with `config` as kestrel.cfg (none when null).
  StartedPlayer(const std::string& name, const char* config,
                const std::function<void()>& beforeStart = {}) {
    folder_ = shell_test::MakeProgramFolder("start-" + name);
    // The reset comes before the volume and the case's own hook, so that it cannot undo what they
    // set up.
    shell_test::FreshDevice();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before start-up. Null leaves the folder without a file, which differs from an empty one.
    if (config != nullptr) std::ofstream(folder_ / "kestrel.cfg", std::ios::binary) << config;
    // A recognisable level, 0x1234 on each channel, lets the volume cases tell "left alone" from
    // "set".
    waveOutSetVolume(nullptr, kVolumeBefore);
    if (beforeStart) beforeStart();
    started_ = StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session_);
  }
  ~StartedPlayer() {
    // Covers a start that left no app, and also a session QuitAndReadFile() already ended,
    // provided the app pointer is null by then.
    if (session_.app != nullptr) ShutDownPlayer(&session_);
    // The refused rate outlives the player, so it is put back to 0 here; otherwise the next case
    // would inherit it.
    AudioFailOpenAtRate(0);
    std::filesystem::remove_all(folder_);
  }
  bool Started() const { return started_; }
  // Quits as the menu's "終了" does and gives back the kestrel.cfg written at the end.
  std::string QuitAndReadFile() {
    PostMessageW(session_.window, WM_COMMAND, MAKELONG(40007, 0), 0);
    bool quit = false;
    // Messages are handled in turns until the quit arrives. The limit of 100 turns makes a quit
    // that never comes end in failed checks and not in a hang.
    for (int turn = 0; turn < 100 && !quit; ++turn) HostTestPumpMessages(&quit);
    ShutDownPlayer(&session_);
    // Read only after the shut-down and before the destructor removes the folder. If the file
    // cannot be opened the result is an empty string, so a search in it fails.
    std::ifstream in(folder_ / "kestrel.cfg", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  CMainApp& app() { return *session_.app; }
  // Gives the checked ids among `count` consecutive ones from `first`, in rising order:
  // MarksOf(40265, 11) looks at 40265 to 40275. An id without a menu item counts as unmarked, so
  // an empty result does not prove that the items exist.
  std::vector<std::uint32_t> MarksOf(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> marked;
    for (std::uint32_t k = 0; k < count; ++k) {
      const MenuItem* item = app().popupMenu->Item(first + k);
      if (item != nullptr && (item->flags & kMenuChecked) != 0) marked.push_back(first + k);
    }
    return marked;
  }
  // The name is in the ANSI code page; it needs Utf8() before it is compared with fc-list output.
  std::string FontName(int index) {
    char name[CFontList::kNameBytes];
    app().fontList->GetName(index, name);
    return name;
  }

 private:
  std::filesystem::path folder_;
  PlayerSession session_;
  bool started_ = false;
};

using Ids = std::vector<std::uint32_t>;

// One row of the table. `name` also becomes part of the folder name and of the test name, `config`
// may be null for no file, and `beforeStart` may be empty.
struct ConfigCase {
  const char* name;
  const char* config;
  std::function<void()> beforeStart;
  std::function<void(StartedPlayer&)> check;
};

// Found by googletest through the argument's namespace; it prints the row's name where the bytes
// of the struct would otherwise appear.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class StartUpConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(StartUpConfig, SettingsMarksAndDevices) {
  const ConfigCase& c = GetParam();
  StartedPlayer player(c.name, c.config, c.beforeStart);
  // Has to stop the test here, because the next lines dereference the app.
  ASSERT_TRUE(player.Started());
  EXPECT_EQ(player.app().mode, MODE_TITLE);
  EXPECT_EQ(player.app().startUpFinished, 1u);
  c.check(player);
}

const ConfigCase kConfigCases[] = {
    {"NoFile", nullptr, {},
     [](StartedPlayer& p) {
       const SystemSettings& s = p.app().settings;
       EXPECT_EQ(s.PCM, 2u);
       EXPECT_EQ(p.MarksOf(40068, 1), Ids{40068});
       EXPECT_EQ(s.MASTER_VOL, 100u);
       EXPECT_EQ(p.MarksOf(40126, 10), Ids{40126});
       EXPECT_EQ(s.MUSIC_VOL, 100u);
       EXPECT_EQ(s.WINDOW_TRANS, 5u);
       // The value is the offset from the group's first id: 40265 + 5 = 40270. KEY_CEN_CTRL works
       // likewise, 40163 + 1 = 40164.
       EXPECT_EQ(p.MarksOf(40265, 11), Ids{40270});
       EXPECT_EQ(s.transparencyOn, 1u);
       EXPECT_EQ(s.KEY_CEN_CTRL, 1u);
       EXPECT_EQ(p.MarksOf(40163, 6), Ids{40164});
       EXPECT_EQ(s.SACRA_MODE, 1u);
       EXPECT_EQ(s.VGA_QUALITY, 1u);
       EXPECT_EQ(s.MESSAGE_SPEED, 1u);
       EXPECT_EQ(s.MASCOT_VOICE, 0u);
       EXPECT_EQ(p.MarksOf(40276, 15), Ids{40276});
       EXPECT_EQ(s.SAOUND_QUALITY, 0u);
       EXPECT_EQ(p.MarksOf(40258, 2), Ids{40258});
       EXPECT_EQ(p.app().mixer->OutputRate(), 22050u);
       for (std::uint32_t use : s.CHAR_VOICE_USE) EXPECT_EQ(use, 1u);
       EXPECT_EQ(s.messageFontIndex, 0u);
       EXPECT_EQ(p.MarksOf(40178, p.app().fontList->GetCount()), Ids{40178});
       EXPECT_STREQ(MsgFontFaceName(), p.FontName(0).c_str());
       DWORD volume = 0;
       waveOutGetVolume(nullptr, &volume);
       EXPECT_EQ(volume, kVolumeBefore);
       // On the title nothing can be saved; without saves nothing can be loaded.
       EXPECT_EQ(p.app().popupMenu->Root()->items[1].flags & kMenuEnabled, 0u);
       EXPECT_EQ(p.app().popupMenu->Item(40017)->flags & kMenuEnabled, 0u);
       EXPECT_EQ(p.app().saveAllowed, 0u);
     }},
    {"HighQuality", "[MUSIC_CONFIG]\r\nSAOUND_QUALITY=1\r\n", {},
     [](StartedPlayer& p) {
       EXPECT_EQ(p.app().mixer->OutputRate(), 44100u);
       EXPECT_EQ(p.app().settings.SAOUND_QUALITY, 1u);
       EXPECT_EQ(p.MarksOf(40258, 2), Ids{40259});
     }},
    {"HighQualityRefusedByTheDevice", "[MUSIC_CONFIG]\r\nSAOUND_QUALITY=1\r\n",
     [] { AudioFailOpenAtRate(44100); },
     [](StartedPlayer& p) {
       EXPECT_EQ(p.app().mixer->OutputRate(), 22050u);
       // The fallback lowers the setting itself and not just the mixer's rate, so the menu mark
       // and the file written at the end agree with what the device really plays.
       EXPECT_EQ(p.app().settings.SAOUND_QUALITY, 0u);
       EXPECT_EQ(p.MarksOf(40258, 2), Ids{40258});
       EXPECT_NE(p.QuitAndReadFile().find("SAOUND_QUALITY=0\r\n"), std::string::npos);
     }},
    {"DeviceVolumeZeroLeavesIt", "[MUSIC_CONFIG]\nDEVICE_VOL=0\n", {},
     [](StartedPlayer&) {
       DWORD volume = 0;
       waveOutGetVolume(nullptr, &volume);
       EXPECT_EQ(volume, kVolumeBefore);
     }},
    {"DeviceVolumeFullLeavesIt", "[MUSIC_CONFIG]\nDEVICE_VOL=65535\n", {},
     [](StartedPlayer&) {
       DWORD volume = 0;
       waveOutGetVolume(nullptr, &volume);
       EXPECT_EQ(volume, kVolumeBefore);
     }},
    {"DeviceVolumeHalfSetsIt", "[MUSIC_CONFIG]\nDEVICE_VOL=32768\n", {},
     [](StartedPlayer&) {
       DWORD volume = 0;
       waveOutGetVolume(nullptr, &volume);
       // 32768 is 0x8000, placed in both the low and the high half, one for each channel.
       EXPECT_EQ(volume, 0x80008000u);
     }},
    {"VolumesOutOfRangeAndBetweenSteps",
     "[MUSIC_CONFIG]\nMASTER_VOL=5\nMUSIC_VOL=55\n[VOICE_CONFIG]\nVOICE_VOL=150\n", {},
     [](StartedPlayer& p) {
       // 5 and 150 are both replaced by 100, so a value that is too low also ends at full volume
       // and is not raised to the nearest step.
       EXPECT_EQ(p.app().settings.MASTER_VOL, 100u);
       EXPECT_EQ(p.MarksOf(40126, 10), Ids{40126});
       EXPECT_EQ(p.app().settings.VOICE_VOL, 100u);
       // 55 is within range and kept as read, but no menu item stands for it, so the group shows
       // no mark.
       EXPECT_EQ(p.app().settings.MUSIC_VOL, 55u);
       EXPECT_EQ(p.MarksOf(40069, 10), Ids{});
     }},
    {"ExtrasPages", "[SYSTEM_CONFIG]\nCG_MODE_CHAR=7\nCG_MODE_PAGE=-1\nEV_MODE_CHAR=6\nEV_MODE_PAGE=7\n",
     {},
     [](StartedPlayer& p) {
       // Group 7 falls back to 0 here while group 6 is accepted below.
       EXPECT_EQ(p.app().CG_MODE_CHAR, 0u);
       EXPECT_EQ(p.app().CG_MODE_PAGE, 0u);
       EXPECT_EQ(p.app().EV_MODE_CHAR, 6u);
       EXPECT_EQ(p.app().EV_MODE_PAGE, 0u);  // group 6 has pages 0-6
     }},
    {"NegativeExtrasPage", "[SYSTEM_CONFIG]\nCG_MODE_CHAR=-1\n", {},
     [](StartedPlayer& p) { EXPECT_EQ(p.app().CG_MODE_CHAR, 0u); }},
    {"ReductionsAndValuesKeptAsRead",
     "[MESSAGE_CONFIG]\nMESSAGE_SADOW=5\nMES_LOG_START=2\nTRANS_MODE=0\nWINDOW_TRANS=12\n"
     "[VOICE_CONFIG]\nVOICE_CUT_MODE=3\n[MUSIC_CONFIG]\nOGG_USE_LEVEL=2\nPCM=0\n"
     "[SYSTEM_CONFIG]\nKEY_CEN_CTRL=9\nCHAR_VOICE_USE_03=0\nCHAR_VOICE_USE_16=4\nLINER_MODE=3\n",
     {},
     [](StartedPlayer& p) {
       const SystemSettings& s = p.app().settings;
       // Out-of-range words do not all reduce alike: 5 becomes 1 here and LINER_MODE=3 does too,
       // while MES_LOG_START=2, VOICE_CUT_MODE=3 and OGG_USE_LEVEL=2 become 0.
       EXPECT_EQ(s.MESSAGE_SADOW, 1u);
       EXPECT_EQ(s.MES_LOG_START, 0u);
       EXPECT_EQ(s.transparencyOn, 0u);
       EXPECT_EQ(p.MarksOf(40264, 1), Ids{});
       // Kept although the group has only 11 items: 40265 + 12 = 40277 lies beyond its last id,
       // 40275, so nothing is marked. KEY_CEN_CTRL=9 behaves the same way.
       EXPECT_EQ(s.WINDOW_TRANS, 12u);
       EXPECT_EQ(p.MarksOf(40265, 11), Ids{});
       EXPECT_EQ(s.VOICE_CUT_MODE, 0u);
       EXPECT_EQ(s.OGG_USE_LEVEL, 0u);
       EXPECT_EQ(p.app().mixer->DecoderOrder(), 0u);
       EXPECT_EQ(s.PCM, 0u);
       EXPECT_EQ(p.MarksOf(40068, 1), Ids{});
       EXPECT_EQ(s.KEY_CEN_CTRL, 9u);
       EXPECT_EQ(p.MarksOf(40163, 6), Ids{});
       // The file numbers voices from 1 and the array from 0, so CHAR_VOICE_USE_03 is element 2
       // and CHAR_VOICE_USE_16 is element 15.
       EXPECT_EQ(s.CHAR_VOICE_USE[2], 0u);
       EXPECT_EQ(p.MarksOf(40312, 15).size(), 14u);
       EXPECT_EQ(s.CHAR_VOICE_USE[15], 1u);
       EXPECT_EQ(s.LINER_MODE, 1u);
     }},
    {"OggFirst", "[MUSIC_CONFIG]\nOGG_USE_LEVEL=1\n", {},
     [](StartedPlayer& p) {
       EXPECT_EQ(p.app().mixer->DecoderOrder(), 1u);
       EXPECT_EQ(p.MarksOf(40260, 2), Ids{40261});
     }},
    {"FontNotInstalled", "[SYSTEM_CONFIG]\nMESSAGE_FONT_NAME=No Such Face 123\n", {},
     [](StartedPlayer& p) {
       EXPECT_EQ(p.app().settings.messageFontIndex, 0u);
       EXPECT_STREQ(MsgFontFaceName(), p.FontName(0).c_str());
       // Copied before quitting, because the font list belongs to the app that QuitAndReadFile()
       // shuts down.
       const std::string first = p.FontName(0);
       EXPECT_NE(p.QuitAndReadFile().find("MESSAGE_FONT_NAME=" + first + "\r\n"),
                 std::string::npos);
     }},
    {"KeyAssignments", "[KEY_CONFIG]\nKEY_C=41\nKEY_UP=DOWN\nKEY_D=\n", {},
     [](StartedPlayer& p) {
       const CKeyMap& keys = p.app().keyMap;
       // Key codes are read as hexadecimal: 41 means 0x41, not decimal 41.
       EXPECT_EQ(keys.GetKey(CKeyMap::kSlotC), 0x41);
       // A key may be given by name; DOWN stands for the default key of the down slot.
       EXPECT_EQ(keys.GetKey(CKeyMap::kSlotUp), keys.GetDefaultKey(CKeyMap::kSlotDown));
       EXPECT_EQ(keys.GetKey(CKeyMap::kSlotLeft), keys.GetDefaultKey(CKeyMap::kSlotLeft));
       // A key line with nothing after the equals sign clears the slot to 0, whereas a missing
       // line, as for the left key above, keeps the default.
       EXPECT_EQ(keys.GetKey(CKeyMap::kSlotD), 0);
     }},
};

// The row's name becomes the test's suffix, so it must be unique and hold only characters
// googletest allows there.
INSTANTIATE_TEST_SUITE_P(
    Files, StartUpConfig, testing::ValuesIn(kConfigCases),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

const std::string kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const std::string kPGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// A machine where the Latin fonts of fonts-dejavu-core (the mathematical one first in any order
// by name) sit beside the Japanese ones.
std::vector<std::string> LatinAndJapaneseFonts() {
  return {kDejaVu + "DejaVuMathTeXGyre.ttf", kDejaVu + "DejaVuSans.ttf",
          kDejaVu + "DejaVuSerif.ttf", kGothic, kPGothic};
}

// With length -1 the count includes the terminator, hence units - 1. A failed conversion, such as
// a text too long for 256 units, returns 0 and gives an empty string.
std::string Utf8(const std::string& sjis) {
  WCHAR wide[256] = {};
  const int units = MultiByteToWideChar(CP_ACP, 0, sjis.c_str(), -1, wide, 256);
  return HostUtf16ToUtf8(
      std::u16string(reinterpret_cast<char16_t*>(wide), units > 0 ? units - 1 : 0));
}

std::string Sjis(const std::u16string& text) {
  char out[512] = {};
  // One byte less than the zeroed buffer is offered, so the result stays terminated.
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()), -1, out, sizeof out - 1,
                      nullptr, nullptr);
  return out;
}

// The value of MESSAGE_FONT_NAME in a written kestrel.cfg.
std::string MessageFontNameIn(const std::string& file) {
  // The leading line break ties the match to the start of a line, so a longer key with the same
  // ending is not taken.
  const std::string key = "\r\nMESSAGE_FONT_NAME=";
  const std::size_t at = file.find(key);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + key.size();
  // Without a closing line break the count becomes huge, and substr cuts it to the rest of the
  // file.
  return file.substr(start, file.find("\r\n", start) - start);
}

// Families with Japanese coverage in fc-list of the given configuration, by every name.
std::vector<std::string> FcListJapanese(const PrivateFonts& fonts) {
  // FONTCONFIG_FILE limits the listing to the private fonts. If fc-list cannot run, the list is
  // empty and the callers' look-ups fail.
  const std::string command =
      "FONTCONFIG_FILE='" + fonts.ConfigFile() + "' fc-list ':lang=ja' family 2>/dev/null";
  std::vector<std::string> names;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Splits the comma-separated names of one family. For "A,B" it takes "A", moves to 2, takes
    // "B" and stops at 4, past the size of 3.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t comma = std::min(text.find(',', start), text.size());
      names.push_back(text.substr(start, comma - start));
      start = comma + 1;
    }
  }
  pclose(pipe);
  return names;
}

// A line of story text in the message window as the game lays it out (box (6, 380, 736, 208),
// size 28 on the 800x600 virtual screen: 22-pixel cells on 640x480), drawn with the message font
// start-up chose. Gives the back buffer's pixels; every character's glyph is also drawn with the
// same font into a canvas with room all round, and `outside` counts its ink beyond the cell.
const std::u16string kStoryLine = u"「ごめん。花屋の荷物、重いんだ。」ありがとう。";

// Needs a running player, since it draws with the message font that start-up selected.
std::vector<std::uint16_t> DrawStoryLine(int* outside, int* emptyCells) {
  SystemSettings settings{};
  InputState input{};
  CRegionList dirty;
  dirty.SetSize(640, 480);
  CBackBuffer backBuffer;
  std::fill(backBuffer.GetBits(), backBuffer.GetBits() + 640 * 480, 0x2945);
  CMessageText text;
  text.SetLayout(6, 380, 736, 208);
  text.SetFontSize(28);
  text.SetOrigin(38, 76);
  text.SetSpacing(0, 14);
  text.SetLimits(24, 3);
  text.textColour = 0x00FFFFFF;
  const std::string line = Sjis(kStoryLine);
  text.instant = 1;
  text.SetText(line.c_str());
  EXPECT_EQ(text.Layout(&settings, &input, &dirty, 100, 0), 1);
  text.Show(1);
  text.Draw(&backBuffer, 0, 0);
  *outside = 0;
  *emptyCells = 0;
  for (std::uint32_t i = 0; i < text.cellCount; ++i) {
    const GlyphCell& cell = text.cells[i];
    int ink = 0;
    for (int y = cell.top; y < cell.top + static_cast<int>(cell.sizePx); ++y) {
      for (int x = cell.left; x < cell.left + static_cast<int>(cell.sizePx); ++x) {
        // Whatever differs from the fill colour 0x2945 counts as ink, so the buffer must be filled
        // before drawing.
        ink += backBuffer.GetBits()[y * 640 + x] != 0x2945;
      }
    }
    *emptyCells += ink == 0;
  }
  const int size = static_cast<int>(text.cells[0].sizePx);
  // 28 * 640 / 800 = 22.4, cut to 22.
  EXPECT_EQ(size, 22);
  EXPECT_EQ(MsgFontHeight(), size);
  for (char16_t c : kStoryLine) {
    // The canvas is 66 pixels square with the cell in the middle, from 22 to 43 each way, so ink
    // spilling over any side is still caught.
    MonoCanvas canvas(3 * size, 3 * size);
    HGDIOBJ old = SelectObject(canvas.dc(), MsgFontCurrent());
    canvas.Draw(std::u16string(1, c), size, size);
    // The earlier font goes back before the canvas is destroyed, so the message font is not left
    // selected in its device context.
    SelectObject(canvas.dc(), old);
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const bool inCell = x >= size && x < 2 * size && y >= size && y < 2 * size;
        *outside += canvas.Ink(x, y) && !inCell;
      }
    }
  }
  return std::vector<std::uint16_t>(backBuffer.GetBits(), backBuffer.GetBits() + 640 * 480);
}

// A first run on a machine with Latin fonts installed: the message font it picks and writes is a
// Japanese family, and story text drawn with it is whole and the same as when the file names that
// family, or names a Latin family (not listed, so the first listed is used).
TEST(StartUpFonts, FirstRunBesideLatinFontsDrawsStoryTextWhole) {
  // Declared before the players, so that start-up lists these fonts and they outlive each session.
  PrivateFonts fonts(LatinAndJapaneseFonts());
  std::string chosen;
  std::vector<std::uint16_t> fresh;
  {
    StartedPlayer player("fonts-fresh", nullptr);
    ASSERT_TRUE(player.Started());
    EXPECT_EQ(player.app().settings.messageFontIndex, 0u);
    int outside = 0;
    int empty = 0;
    fresh = DrawStoryLine(&outside, &empty);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(empty, 0);
    chosen = MessageFontNameIn(player.QuitAndReadFile());
  }
  const std::vector<std::string> japanese = FcListJapanese(fonts);
  ASSERT_FALSE(chosen.empty());
  EXPECT_NE(std::find(japanese.begin(), japanese.end(), Utf8(chosen)), japanese.end())
      << Utf8(chosen);

  // Index 0 is right in each row for different reasons: the chosen family is itself first in the
  // list, and the Latin ones are not listed and fall back to the first.
  const struct {
    const char* what;
    std::string name;
    std::uint32_t index;
  } cases[] = {{"the chosen family named", chosen, 0},
               {"a Latin family named", "DejaVu Sans", 0},
               {"the mathematical family named", "DejaVu Math TeX Gyre", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = "[SYSTEM_CONFIG]\nMESSAGE_FONT_NAME=" + c.name + "\n";
    StartedPlayer player("fonts-named", config.c_str());
    ASSERT_TRUE(player.Started());
    EXPECT_EQ(player.app().settings.messageFontIndex, c.index);
    EXPECT_EQ(player.FontName(0), chosen);
    for (std::uint32_t i = 0; i < player.app().fontList->GetCount(); ++i) {
      const std::string name = Utf8(player.FontName(static_cast<int>(i)));
      EXPECT_NE(std::find(japanese.begin(), japanese.end(), name), japanese.end()) << name;
    }
    int outside = 0;
    int empty = 0;
    EXPECT_TRUE(DrawStoryLine(&outside, &empty) == fresh);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(empty, 0);
  }
}

TEST(StartUpFonts, OnlyThePreferredNamesBeforeTheFirstGapAreTaken) {
  // Three Japanese families (the IPA face under three names) beside a Latin one.
  PrivateFonts fonts({kGothic, kGothic, kGothic, kDejaVu + "DejaVuSans.ttf"},
                     {"Kaku A", "Kaku B", "Kaku C", ""});
  std::vector<std::string> names;
  {
    // A first run without a file shows the order in which the system lists the families; its scope
    // ends it before the second player starts.
    StartedPlayer probe("fonts-probe", nullptr);
    ASSERT_TRUE(probe.Started());
    for (std::uint32_t i = 0; i < probe.app().fontList->GetCount(); ++i) {
      names.push_back(probe.FontName(static_cast<int>(i)));
    }
  }
  ASSERT_EQ(names, (std::vector<std::string>{"Kaku A", "Kaku B", "Kaku C"}));
  // Preferred names keep the system's order among themselves: had PUT_LIST_02 been taken, its
  // font (listed earlier) would come first.
  const std::string last = names[names.size() - 1];
  const std::string earlier = names[names.size() - 2];
  // Entry 01 is left out on purpose to make the gap.
  const std::string config = "[FONT_LIST_CONFIG]\nPUT_LIST_00=" + last + "\nPUT_LIST_02=" +
                             earlier + "\n[SYSTEM_CONFIG]\nMESSAGE_FONT_NAME=" + earlier + "\n";
  StartedPlayer player("fonts-gap", config.c_str());
  ASSERT_TRUE(player.Started());
  EXPECT_EQ(player.FontName(0), last);
  // With A, B, C as the system's order, the two checks accept C, A, B. They reject B, C, A, where
  // the entry after the gap was taken, and also C, B, A.
  EXPECT_NE(player.FontName(1), earlier);
  // The message font named in the file is found wherever it is listed.
  const std::uint32_t index = player.app().settings.messageFontIndex;
  // The index counts in the reordered list, so it is resolved through that list and not through
  // `names`.
  EXPECT_EQ(player.FontName(static_cast<int>(index)), earlier);
  EXPECT_STREQ(MsgFontFaceName(), earlier.c_str());
}

}  // namespace
