// Start-up after the window exists: the frame pacer, the data folder, the font list and the
// menu tree, every setting of kestrel.cfg through its setter (which opens the sound output at the
// configured quality), the key assignments, the save slots on the menu, the progress file and
// the title. Every step runs on whatever the one before it found; nothing here stops the start.
#include <cstring>

#include "common/format_string.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/display.h"
#include "player/system/font_list.h"
#include "player/system/frame_pacer.h"
#include "player/system/ini_file.h"
#include "player/system/main_app.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"

namespace {

constexpr char kMusicConfig[] = "MUSIC_CONFIG";
constexpr char kVoiceConfig[] = "VOICE_CONFIG";
constexpr char kSeConfig[] = "SE_CONFIG";
constexpr char kMovConfig[] = "MOV_CONFIG";
constexpr char kMessageConfig[] = "MESSAGE_CONFIG";
constexpr char kSystemConfig[] = "SYSTEM_CONFIG";
// The text smoothing level's own key (TRANS_MODE holds the transparency switch).
constexpr char kSmoothingKey[] = "TEXT_SMOOTHING";
constexpr std::uint32_t kNameLimit = 127;
constexpr std::uint32_t kKeyNameLimit = 30;

// Reads the configuration file through the INI cache.
class ConfigReader {
 public:
  explicit ConfigReader(const char* path) : path_(path) {}
  std::int32_t Int(const char* section, const char* key, std::int32_t defaultValue) const {
    return IniReadInt(section, key, defaultValue, path_);
  }
  std::uint32_t Word(const char* section, const char* key, std::int32_t defaultValue) const {
    return static_cast<std::uint32_t>(Int(section, key, defaultValue));
  }
  // A switch of the "0 or 1" kind: non-zero reads as 1.
  std::uint32_t Switch(const char* section, const char* key, std::int32_t defaultValue) const {
    return Int(section, key, defaultValue) != 0 ? 1 : 0;
  }
  // A volume outside 10-100 reads as 100.
  std::uint32_t Volume(const char* section, const char* key) const {
    const std::int32_t value = Int(section, key, 100);
    return value < 10 || value > 100 ? 100 : static_cast<std::uint32_t>(value);
  }
  // An extras page: `limit` or more, or negative, reads as 0.
  std::uint32_t Page(const char* key, std::uint32_t limit) const {
    const std::uint32_t value = Word(kSystemConfig, key, 0);
    return value >= limit ? 0 : value;
  }
  std::uint32_t Text(const char* section, const char* key, char* out,
                     std::uint32_t limit) const {
    return IniReadString(section, key, "", out, limit, path_);
  }

 private:
  const char* path_;
};

}  // namespace

std::uint32_t CMainApp::Initialize() {
  using namespace menu_id;  // NOLINT: the ids read as a table
  InitFramePacer(this, 16);
  regions->SetSize(static_cast<std::int32_t>(GetScreenWidth()),
                   static_cast<std::int32_t>(GetScreenHeight()));
  FindInstallFolder("kestrel.cfg", GetScreenWidth() >= 640 ? "grpack_v.mlz" : "grpack.mlz");

  char path[kSystemPathSize + 16];
  GetExeFolder(path);
  std::strncat(path, "kestrel.cfg", sizeof path - std::strlen(path) - 1);
  const ConfigReader cfg(path);

  delete fontList;
  fontList = new CFontList();
  for (std::uint32_t n = 0; n < 15; ++n) {
    char key[16];
    char name[kNameLimit + 1];
    FormatString(key, "PUT_LIST_%z2", n);
    if (cfg.Text("FONT_LIST_CONFIG", key, name, kNameLimit) == 0) break;
    fontList->AddPreferred(name);
  }
  fontList->Build();

  CPopupMenu* menu = popupMenu;
  BuildMenuTree(menu, fontList);
  SystemSettings* s = &settings;

  // The stored quality says whether the output really runs at 44100 Hz.
  const std::uint32_t rate = mixer->Open(cfg.Int(kMusicConfig, "SAOUND_QUALITY", 0) != 0
                                             ? CSoundMixer::kHighRate
                                             : CSoundMixer::kLowRate);
  SetOutputRate(rate);
  menu->SetSoundQuality(kSoundQuality, s, rate == CSoundMixer::kHighRate ? 1 : 0);
  const std::uint32_t order = cfg.Word(kMusicConfig, "OGG_USE_LEVEL", 0);
  mixer->SetDecoderOrder(order);
  menu->SetOggUseLevel(kOggUseLevel, s, order);
  s->MEM_STREAM = cfg.Switch(kMusicConfig, "MEM_STREAM", 0);
  // 0 and 65535 (the default) leave the device volume as the system has it.
  const std::int32_t deviceVolume = cfg.Int(kMusicConfig, "DEVICE_VOL", 65535);
  if (deviceVolume >= 1 && deviceVolume <= 65534) {
    mixer->SetDeviceVolume(static_cast<DWORD>(deviceVolume));
  }

  menu->SetVoicePlay(kVoicePlay, s, cfg.Word(kVoiceConfig, "VOICE_PLAY", 2));
  menu->SetSePlay(kSePlay, s, cfg.Word(kSeConfig, "SE_PLAY", 2));
  menu->SetMusicPlay(kMusicPlay, s, cfg.Word(kMusicConfig, "PCM", 2));
  menu->SetMasterVol(kMasterVol, s, cfg.Volume(kMusicConfig, "MASTER_VOL"));
  menu->SetMusicVol(kMusicVol, s, cfg.Volume(kMusicConfig, "MUSIC_VOL"));
  menu->SetVoiceVol(kVoiceVol, s, cfg.Volume(kVoiceConfig, "VOICE_VOL"));
  menu->SetSeVol(kSeVol, s, cfg.Volume(kSeConfig, "SE_VOL"));
  menu->SetMovVol(kMovVol, s, cfg.Volume(kMovConfig, "MOV_VOL"));
  menu->SetEffectUse(kEffectUse, s, cfg.Word(kMessageConfig, "EFFECT_USE", 1));
  menu->SetSacraMode(kSacraMode, s, cfg.Word(kSystemConfig, "SACRA_MODE", 1));
  menu->SetAntialias(kAntialias, s, cfg.Word(kMessageConfig, kSmoothingKey, 0));
  menu->SetMessageSpeed(kMessageSpeed, s, cfg.Word(kMessageConfig, "MESSAGE_SPEED", 1));
  s->READ_SKIP = cfg.Word(kMessageConfig, "READ_SKIP", 0);
  menu->SetReadSkip(kReadSkip, s, s->READ_SKIP);
  s->LOCK_SKIP = cfg.Word(kMessageConfig, "LOCK_SKIP", 0);
  menu->SetLockSkip(kLockSkip, s, s->LOCK_SKIP);
  menu->SetMessageShadow(kMessageShadow, s, cfg.Switch(kMessageConfig, "MESSAGE_SADOW", 0));
  for (std::uint32_t n = 0; n < 16; ++n) {
    char key[24];
    FormatString(key, "CHAR_VOICE_USE_%z2", n + 1);
    menu->SetCharVoiceUse(kCharVoiceUse, s, n, cfg.Switch(kSystemConfig, key, 1));
  }
  menu->SetMessageAuto(kMessageAuto, s, cfg.Switch(kMessageConfig, "MESSAGE_AUTO", 0));
  menu->SetMessageAutoBase(kMessageAutoBase, s, cfg.Word(kMessageConfig, "MESSAGE_AUTO_BASE", 0));
  menu->SetMessageAutoOne(kMessageAutoOne, s, cfg.Word(kMessageConfig, "MESSAGE_AUTO_ONE", 0));
  menu->SetTextCutMode(kTextCutMode, s, cfg.Switch(kMessageConfig, "TEXT_CUT_MODE", 0));
  menu->SetWindowOpacity(kWindowOpacity, s, cfg.Word(kMessageConfig, "WINDOW_TRANS", 5));
  menu->SetTransparencyOn(kTransparencyOn, s, cfg.Switch(kMessageConfig, "TRANS_MODE", 1));
  menu->SetMascotVoice(kMascotVoice, s, cfg.Word(kSystemConfig, "MASCOT_VOICE", 0));
  menu->SetSaveMascotIcon(kSaveMascotIcon, s, cfg.Word(kSystemConfig, "SAVE_MASCOT_ICON", 0));
  menu->SetCenterKey(kCenterKey, s, cfg.Word(kSystemConfig, "KEY_CEN_CTRL", 1));
  menu->SetCursorMode(kCursorMode, s, cfg.Word(kSystemConfig, "KET_CUR_MODE", 0));
  menu->SetDoubleClick(kDoubleClick, s, cfg.Word(kSystemConfig, "KET_DOUBLE_CLICK", 0));
  menu->SetLinerMode(kLinerMode, s, cfg.Switch(kSystemConfig, "LINER_MODE", 0));
  s->VOICE_AUTOLOCK = cfg.Word(kMessageConfig, "VOICE_AUTOLOCK", 0);
  menu->SetVoiceAutolock(kVoiceAutolock, s, s->VOICE_AUTOLOCK);
  menu->SetDispFreeMode(kDispFreeMode, s, cfg.Word(kSystemConfig, "DISP_FREE_MODE", 0));
  menu->SetManaVoiceCut(kManaVoiceCut, s, cfg.Word(kSystemConfig, "MANA_VOICE_CUT", 0));
  menu->SetManaFullCut(kManaFullCut, s, cfg.Word(kSystemConfig, "MANA_FULL_CUT", 0));
  menu->SetVoiceCutMode(kVoiceCutMode, s, cfg.Word(kVoiceConfig, "VOICE_CUT_MODE", 0));
  menu->SetMesLogStart(kMesLogStart, s, cfg.Word(kMessageConfig, "MES_LOG_START", 0));

  CG_MODE_CHAR = cfg.Page("CG_MODE_CHAR", 7);
  CG_MODE_PAGE = cfg.Page("CG_MODE_PAGE", 2);
  EV_MODE_CHAR = cfg.Page("EV_MODE_CHAR", 7);
  EV_MODE_PAGE = cfg.Page("EV_MODE_PAGE", 8);

  menu->SetVgaQuality(kVgaQuality, s, cfg.Switch(kMovConfig, "VGA_QUALITY", 1));

  // An empty or unlisted name selects the first collected font.
  char fontName[CFontList::kNameBytes];
  cfg.Text(kSystemConfig, "MESSAGE_FONT_NAME", fontName, kNameLimit);
  const int fontIndex = fontList->FindIndex(fontName);
  fontList->GetName(fontIndex, fontName);
  menu->SetMessageFont(kMessageFont, s, fontList->GetCount(), static_cast<std::uint32_t>(fontIndex));
  if (fontName[0] != '\0') MsgFontSetName(fontName);

  struct KeySetting {
    const char* key;
    std::int32_t (CKeyMap::*set)(const char*);
  };
  static constexpr KeySetting kKeys[] = {
      {"KEY_UP", &CKeyMap::SetUp},       {"KEY_DOWN", &CKeyMap::SetDown},
      {"KEY_LEFT", &CKeyMap::SetLeft},   {"KEY_RIGHT", &CKeyMap::SetRight},
      {"KEY_START", &CKeyMap::SetStart}, {"KEY_A", &CKeyMap::SetA},
      {"KEY_B", &CKeyMap::SetB},         {"KEY_C", &CKeyMap::SetC},
      {"KEY_D", &CKeyMap::SetD},         {"KEY_E", &CKeyMap::SetE},
  };
  for (const KeySetting& entry : kKeys) {
    char text[kKeyNameLimit + 1];
    if (cfg.Text("KEY_CONFIG", entry.key, text, kKeyNameLimit) != 0) (keyMap.*entry.set)(text);
  }

  menu->SetSaveSlotCaptions(kLoadSlot, kSaveSlot, saveFolder, menusUsable, slotUsed,
                            &newestSaveSlot);
  menu->SetSaveSlotItems(kLoadSlot, kSaveSlot, slotUsed, newestSaveSlot);
  menu->SetQuickSlotCaptions(kQuickLoad, saveFolder, quickSlotUsed, &quickSaveIndex);
  menu->SetQuickSlotItems(kQuickLoad, quickSlotUsed, quickSaveIndex);
  // The game starts on the title, where nothing can be saved.
  menu->EnableSaveLoad(s, &saveAllowed, menusUsable, 0);

  const std::uint32_t result = ReadSystemData();
  mode = MODE_TITLE;
  subState = 0;
  startUpFinished = 1;
  return result;
}
