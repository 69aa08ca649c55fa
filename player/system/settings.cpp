// The settings block and kestrel.cfg: every setting read with its default and its reduction at
// start-up, and written back into the INI cache when the window goes away. IniFlush puts the
// cache into the file after the message loop.
#include "player/system/settings.h"

#include <cstring>
#include <iterator>
#include <string>

#include "common/format_string.h"
#include "common/sjis_string.h"
#include "platform/kernel/kernel.h"
#include "player/game/screens/scene_replay_groups.h"
#include "player/game/game_content.h"
#include "player/system/font_list.h"
#include "player/system/ini_file.h"
#include "player/system/main_app.h"

namespace {

constexpr char kMusic[] = "MUSIC_CONFIG";
constexpr char kVoice[] = "VOICE_CONFIG";
constexpr char kSe[] = "SE_CONFIG";
constexpr char kMovie[] = "MOV_CONFIG";
constexpr char kMessage[] = "MESSAGE_CONFIG";
constexpr char kSystem[] = "SYSTEM_CONFIG";

// The text smoothing level's own key. Files written before it existed carry the level, if at
// all, under TRANS_MODE, which holds the transparency switch.
constexpr char kTextSmoothingKey[] = "TEXT_SMOOTHING";
constexpr char kCharVoiceKeyFormat[] = "CHAR_VOICE_USE_%z2";
constexpr std::uint32_t kCharacterVoices = std::size(SystemSettings{}.CHAR_VOICE_USE);

constexpr std::int32_t kDeviceVolumeDefault = 65535;
constexpr std::int32_t kLowestVolume = 10;
constexpr std::int32_t kFullVolume = 100;
constexpr std::uint32_t kPresenceProbeLength = 255;

// How a value from the file is brought into its word.
enum class Reduction {
  kNone,
  kSwitch,        // non-zero becomes 1
  kVolume,        // below 10 or above 100 becomes 100
  kAboveToZero,   // above `limit` becomes 0 (compared with the sign)
  kUnsignedPage,  // `limit` or more becomes 0, compared without the sign (negatives too)
};

std::uint32_t Reduce(std::int32_t value, Reduction reduction, std::int32_t limit) {
  switch (reduction) {
    case Reduction::kSwitch:
      return value != 0 ? 1 : 0;
    case Reduction::kVolume:
      return value < kLowestVolume || value > kFullVolume ? kFullVolume
                                                          : static_cast<std::uint32_t>(value);
    case Reduction::kAboveToZero:
      return value > limit ? 0 : static_cast<std::uint32_t>(value);
    case Reduction::kUnsignedPage:
      return static_cast<std::uint32_t>(value) >= static_cast<std::uint32_t>(limit)
                 ? 0
                 : static_cast<std::uint32_t>(value);
    case Reduction::kNone:
      break;
  }
  return static_cast<std::uint32_t>(value);
}

struct WordKey {
  const char* section;
  const char* key;
  std::int32_t defaultValue;
  Reduction reduction;
  std::int32_t limit;
  std::uint32_t SystemSettings::*word;
};

// The words the file carries one for one, with their defaults and reductions. SAOUND_QUALITY
// holds the request here; start-up replaces it by what the sound output really opened with.
constexpr WordKey kWordKeys[] = {
    {kMusic, "SAOUND_QUALITY", 0, Reduction::kSwitch, 0, &SystemSettings::SAOUND_QUALITY},
    {kMusic, "OGG_USE_LEVEL", 0, Reduction::kAboveToZero, 1, &SystemSettings::OGG_USE_LEVEL},
    {kMusic, "MEM_STREAM", 0, Reduction::kSwitch, 0, &SystemSettings::MEM_STREAM},
    {kVoice, "VOICE_PLAY", 2, Reduction::kNone, 0, &SystemSettings::VOICE_PLAY},
    {kSe, "SE_PLAY", 2, Reduction::kNone, 0, &SystemSettings::SE_PLAY},
    {kMusic, "PCM", 2, Reduction::kNone, 0, &SystemSettings::PCM},
    {kMusic, "MASTER_VOL", 100, Reduction::kVolume, 0, &SystemSettings::MASTER_VOL},
    {kMusic, "MUSIC_VOL", 100, Reduction::kVolume, 0, &SystemSettings::MUSIC_VOL},
    {kVoice, "VOICE_VOL", 100, Reduction::kVolume, 0, &SystemSettings::VOICE_VOL},
    {kSe, "SE_VOL", 100, Reduction::kVolume, 0, &SystemSettings::SE_VOL},
    {kMovie, "MOV_VOL", 100, Reduction::kVolume, 0, &SystemSettings::MOV_VOL},
    {kMessage, "EFFECT_USE", 1, Reduction::kNone, 0, &SystemSettings::EFFECT_USE},
    {kSystem, "SACRA_MODE", 1, Reduction::kNone, 0, &SystemSettings::SACRA_MODE},
    {kMessage, "MESSAGE_SPEED", 1, Reduction::kNone, 0, &SystemSettings::MESSAGE_SPEED},
    {kMessage, "READ_SKIP", 0, Reduction::kNone, 0, &SystemSettings::READ_SKIP},
    {kMessage, "LOCK_SKIP", 0, Reduction::kNone, 0, &SystemSettings::LOCK_SKIP},
    {kMessage, "MESSAGE_SADOW", 0, Reduction::kSwitch, 0, &SystemSettings::MESSAGE_SADOW},
    {kMessage, "MESSAGE_AUTO", 0, Reduction::kSwitch, 0, &SystemSettings::MESSAGE_AUTO},
    {kMessage, "MESSAGE_AUTO_BASE", 0, Reduction::kNone, 0, &SystemSettings::MESSAGE_AUTO_BASE},
    {kMessage, "MESSAGE_AUTO_ONE", 0, Reduction::kNone, 0, &SystemSettings::MESSAGE_AUTO_ONE},
    {kMessage, "TEXT_CUT_MODE", 0, Reduction::kSwitch, 0, &SystemSettings::TEXT_CUT_MODE},
    {kMessage, "WINDOW_TRANS", 5, Reduction::kNone, 0, &SystemSettings::WINDOW_TRANS},
    {kMessage, "TRANS_MODE", 1, Reduction::kSwitch, 0, &SystemSettings::transparencyOn},
    {kSystem, "MASCOT_VOICE", 0, Reduction::kNone, 0, &SystemSettings::MASCOT_VOICE},
    {kSystem, "SAVE_MASCOT_ICON", 0, Reduction::kNone, 0, &SystemSettings::SAVE_MASCOT_ICON},
    {kSystem, "KEY_CEN_CTRL", 1, Reduction::kNone, 0, &SystemSettings::KEY_CEN_CTRL},
    {kSystem, "KET_CUR_MODE", 0, Reduction::kNone, 0, &SystemSettings::KET_CUR_MODE},
    {kSystem, "KET_DOUBLE_CLICK", 0, Reduction::kNone, 0, &SystemSettings::KET_DOUBLE_CLICK},
    {kSystem, "LINER_MODE", 0, Reduction::kSwitch, 0, &SystemSettings::LINER_MODE},
    {kMessage, "VOICE_AUTOLOCK", 0, Reduction::kNone, 0, &SystemSettings::VOICE_AUTOLOCK},
    {kSystem, "DISP_FREE_MODE", 0, Reduction::kNone, 0, &SystemSettings::DISP_FREE_MODE},
    {kSystem, "MANA_VOICE_CUT", 0, Reduction::kNone, 0, &SystemSettings::MANA_VOICE_CUT},
    {kSystem, "MANA_FULL_CUT", 0, Reduction::kNone, 0, &SystemSettings::MANA_FULL_CUT},
    {kVoice, "VOICE_CUT_MODE", 0, Reduction::kAboveToZero, 2, &SystemSettings::VOICE_CUT_MODE},
    {kMessage, "MES_LOG_START", 0, Reduction::kAboveToZero, 1, &SystemSettings::MES_LOG_START},
    {kMovie, "VGA_QUALITY", 1, Reduction::kSwitch, 0, &SystemSettings::VGA_QUALITY},
};

// The extras pages of the game object: each one below its count, or the first page.
struct PageKey {
  const char* key;
  std::uint32_t pageCount;
  std::uint32_t CGame::*page;
};
constexpr PageKey kPageKeys[] = {
    {"CG_MODE_CHAR", 7, &CGame::CG_MODE_CHAR},
    {"CG_MODE_PAGE", kCgMaxPages, &CGame::CG_MODE_PAGE},
    {"EV_MODE_CHAR", 7, &CGame::EV_MODE_CHAR},
    {"EV_MODE_PAGE", kReplayMaxPages, &CGame::EV_MODE_PAGE},
};

std::string SettingsPath(const CSystem& system) {
  char folder[kSystemPathSize];
  system.GetExeFolder(folder);
  return std::string(folder) + kSettingsFileName;
}

// The words as signed decimal text. The formatter's plain %d drops the sign, which would turn
// a -1 in the file into a 1 on the next start; "%d-" keeps it.
class SettingsWriter {
 public:
  explicit SettingsWriter(const std::string& path) : path_(path) {}

  void Number(const char* section, const char* key, std::uint32_t word) {
    char text[16];
    FormatString(text, "%d-", static_cast<std::int32_t>(word));
    Text(section, key, text);
  }
  void Text(const char* section, const char* key, const char* text) {
    if (IniWriteString(section, key, text, path_.c_str()) == 0) result_ = 0;
  }
  std::uint32_t Result() const { return result_; }

 private:
  const std::string& path_;
  std::uint32_t result_ = 1;
};

}  // namespace

void CMainApp::ReadSettings(SettingsFromFile* out) {
  const std::string path = SettingsPath(*this);
  const char* file = path.c_str();
  for (const WordKey& entry : kWordKeys) {
    settings.*entry.word = Reduce(IniReadInt(entry.section, entry.key, entry.defaultValue, file),
                                  entry.reduction, entry.limit);
  }
  for (std::uint32_t n = 0; n < kCharacterVoices; ++n) {
    char key[32];
    FormatString(key, kCharVoiceKeyFormat, n + 1);
    settings.CHAR_VOICE_USE[n] = Reduce(IniReadInt(kSystem, key, 1, file), Reduction::kSwitch, 0);
  }
  for (const PageKey& entry : kPageKeys) {
    this->*entry.page = Reduce(IniReadInt(kSystem, entry.key, 0, file), Reduction::kUnsignedPage,
                               static_cast<std::int32_t>(entry.pageCount));
  }
  // The replay groups have 6 to 8 pages: a page the remembered group does not have opens its
  // first.
  EV_MODE_PAGE = ReplayPageInGroup(EV_MODE_CHAR, EV_MODE_PAGE);
  // The gallery's groups have two or three pages.
  if (CG_MODE_PAGE >= CgGroupPages(CG_MODE_CHAR)) CG_MODE_PAGE = 0;

  // A file without the smoothing key of its own is read the way it was written: the level then
  // comes from TRANS_MODE.
  char probe[kPresenceProbeLength + 1];
  const bool ownKey =
      IniReadString(kMessage, kTextSmoothingKey, "", probe, kPresenceProbeLength, file) != 0;
  settings.textSmoothing =
      static_cast<std::uint32_t>(ownKey ? IniReadInt(kMessage, kTextSmoothingKey, 0, file)
                                        : IniReadInt(kMessage, "TRANS_MODE", 0, file));

  SettingsFromFile values{};
  values.deviceVolume = IniReadInt(kMusic, "DEVICE_VOL", kDeviceVolumeDefault, file);
  IniReadString(kSystem, "MESSAGE_FONT_NAME", "", values.messageFontName, kMessageFontNameMaxLength,
                file);
  // An empty or unlisted name selects the first collected font.
  if (fontList != nullptr) {
    settings.messageFontIndex =
        static_cast<std::uint32_t>(fontList->FindIndex(values.messageFontName));
  }
  if (out != nullptr) *out = values;
}

std::uint32_t CMainApp::SaveSettings() {
  const std::string path = SettingsPath(*this);
  // A read-only file must not keep the settings from being saved.
  SetFileAttributesW(SjisToWideTemp(path.c_str()), FILE_ATTRIBUTE_NORMAL);

  // This order decides the layout of a new file: a missing section line goes to the end, a
  // missing key line right under its section line, above the keys written before it.
  SettingsWriter write(path);
  const SystemSettings& s = settings;
  write.Number(kMusic, "PCM", s.PCM);
  write.Number(kVoice, "VOICE_PLAY", s.VOICE_PLAY);
  write.Number(kSe, "SE_PLAY", s.SE_PLAY);
  write.Number(kMusic, "MASTER_VOL", s.MASTER_VOL);
  write.Number(kMusic, "MUSIC_VOL", s.MUSIC_VOL);
  write.Number(kVoice, "VOICE_VOL", s.VOICE_VOL);
  write.Number(kSe, "SE_VOL", s.SE_VOL);
  write.Number(kMovie, "MOV_VOL", s.MOV_VOL);
  write.Number(kVoice, "VOICE_CUT_MODE", s.VOICE_CUT_MODE);
  write.Number(kMovie, "VGA_QUALITY", s.VGA_QUALITY);
  // Without a font list there is no chosen name: the file keeps the one it has.
  if (fontList != nullptr) {
    char name[CFontList::kNameBytes];
    fontList->GetName(static_cast<int>(s.messageFontIndex), name);
    write.Text(kSystem, "MESSAGE_FONT_NAME", name);
  }
  write.Number(kMessage, "MES_LOG_START", s.MES_LOG_START);
  write.Number(kMessage, "EFFECT_USE", s.EFFECT_USE);
  write.Number(kSystem, "SACRA_MODE", s.SACRA_MODE);
  write.Number(kSystem, "LINER_MODE", s.LINER_MODE);
  for (std::uint32_t n = 0; n < kCharacterVoices; ++n) {
    char key[32];
    FormatString(key, kCharVoiceKeyFormat, n + 1);
    write.Number(kSystem, key, s.CHAR_VOICE_USE[n]);
  }
  write.Number(kMessage, "READ_SKIP", s.READ_SKIP);
  write.Number(kMessage, "LOCK_SKIP", s.LOCK_SKIP);
  write.Number(kMessage, "VOICE_AUTOLOCK", s.VOICE_AUTOLOCK);
  // The smoothing level's place in the order. TRANS_MODE is written here too, with the
  // transparency switch it ends up holding, so that a new file has it right under
  // MESSAGE_SPEED, where files have always had it.
  write.Number(kMessage, kTextSmoothingKey, s.textSmoothing);
  write.Number(kMessage, "TRANS_MODE", s.transparencyOn);
  write.Number(kMessage, "MESSAGE_SPEED", s.MESSAGE_SPEED);
  write.Number(kMessage, "MESSAGE_AUTO", s.MESSAGE_AUTO);
  write.Number(kMessage, "MESSAGE_AUTO_BASE", s.MESSAGE_AUTO_BASE);
  write.Number(kMessage, "MESSAGE_AUTO_ONE", s.MESSAGE_AUTO_ONE);
  write.Number(kSystem, "CG_MODE_CHAR", CG_MODE_CHAR);
  write.Number(kSystem, "CG_MODE_PAGE", CG_MODE_PAGE);
  write.Number(kSystem, "EV_MODE_CHAR", EV_MODE_CHAR);
  write.Number(kSystem, "EV_MODE_PAGE", EV_MODE_PAGE);
  write.Number(kMessage, "TEXT_CUT_MODE", s.TEXT_CUT_MODE);
  write.Number(kMessage, "WINDOW_TRANS", s.WINDOW_TRANS);
  write.Number(kMessage, "TRANS_MODE", s.transparencyOn);
  write.Number(kSystem, "MASCOT_VOICE", s.MASCOT_VOICE);
  write.Number(kSystem, "SAVE_MASCOT_ICON", s.SAVE_MASCOT_ICON);
  write.Number(kMessage, "MESSAGE_SADOW", s.MESSAGE_SADOW);
  write.Number(kMusic, "SAOUND_QUALITY", s.SAOUND_QUALITY);
  write.Number(kMusic, "OGG_USE_LEVEL", s.OGG_USE_LEVEL);
  write.Number(kSystem, "KEY_CEN_CTRL", s.KEY_CEN_CTRL);
  write.Number(kSystem, "KET_CUR_MODE", s.KET_CUR_MODE);
  write.Number(kSystem, "KET_DOUBLE_CLICK", s.KET_DOUBLE_CLICK);
  write.Number(kSystem, "DISP_FREE_MODE", s.DISP_FREE_MODE);
  write.Number(kSystem, "MANA_VOICE_CUT", s.MANA_VOICE_CUT);
  write.Number(kSystem, "MANA_FULL_CUT", s.MANA_FULL_CUT);
  return write.Result();
}
