// Start-up after the window exists: the frame pacer, the data folder, the font list and the
// menu tree, every setting of kestrel.cfg handed to its setter (so the menu's marks show it),
// the sound output at the configured quality, the key assignments, the save slots on the menu,
// the progress file and the title. Every step runs on whatever the one before it found; nothing
// here stops the start.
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

constexpr std::uint32_t kFontNameLimit = 127;
constexpr std::uint32_t kKeyNameLimit = 30;

// The menu's marks from the words read: each word goes through its setter once, unchanged.
void MarkSettings(CPopupMenu* menu, SystemSettings* s) {
  using namespace menu_id;  // NOLINT: the ids read as a table
  menu->SetVoicePlay(kVoicePlay, s, s->VOICE_PLAY);
  menu->SetSePlay(kSePlay, s, s->SE_PLAY);
  menu->SetMusicPlay(kMusicPlay, s, s->PCM);
  menu->SetMasterVol(kMasterVol, s, s->MASTER_VOL);
  menu->SetMusicVol(kMusicVol, s, s->MUSIC_VOL);
  menu->SetVoiceVol(kVoiceVol, s, s->VOICE_VOL);
  menu->SetSeVol(kSeVol, s, s->SE_VOL);
  menu->SetMovVol(kMovVol, s, s->MOV_VOL);
  menu->SetEffectUse(kEffectUse, s, s->EFFECT_USE);
  menu->SetSacraMode(kSacraMode, s, s->SACRA_MODE);
  menu->SetAntialias(kAntialias, s, s->textSmoothing);
  menu->SetMessageSpeed(kMessageSpeed, s, s->MESSAGE_SPEED);
  menu->SetReadSkip(kReadSkip, s, s->READ_SKIP);
  menu->SetLockSkip(kLockSkip, s, s->LOCK_SKIP);
  menu->SetMessageShadow(kMessageShadow, s, s->MESSAGE_SADOW);
  for (std::uint32_t n = 0; n < 16; ++n) {
    menu->SetCharVoiceUse(kCharVoiceUse, s, n, s->CHAR_VOICE_USE[n]);
  }
  menu->SetMessageAuto(kMessageAuto, s, s->MESSAGE_AUTO);
  menu->SetMessageAutoBase(kMessageAutoBase, s, s->MESSAGE_AUTO_BASE);
  menu->SetMessageAutoOne(kMessageAutoOne, s, s->MESSAGE_AUTO_ONE);
  menu->SetTextCutMode(kTextCutMode, s, s->TEXT_CUT_MODE);
  menu->SetWindowOpacity(kWindowOpacity, s, s->WINDOW_TRANS);
  menu->SetTransparencyOn(kTransparencyOn, s, s->transparencyOn);
  menu->SetMascotVoice(kMascotVoice, s, s->MASCOT_VOICE);
  menu->SetSaveMascotIcon(kSaveMascotIcon, s, s->SAVE_MASCOT_ICON);
  menu->SetCenterKey(kCenterKey, s, s->KEY_CEN_CTRL);
  menu->SetCursorMode(kCursorMode, s, s->KET_CUR_MODE);
  menu->SetDoubleClick(kDoubleClick, s, s->KET_DOUBLE_CLICK);
  menu->SetLinerMode(kLinerMode, s, s->LINER_MODE);
  menu->SetVoiceAutolock(kVoiceAutolock, s, s->VOICE_AUTOLOCK);
  menu->SetDispFreeMode(kDispFreeMode, s, s->DISP_FREE_MODE);
  menu->SetManaVoiceCut(kManaVoiceCut, s, s->MANA_VOICE_CUT);
  menu->SetManaFullCut(kManaFullCut, s, s->MANA_FULL_CUT);
  menu->SetVoiceCutMode(kVoiceCutMode, s, s->VOICE_CUT_MODE);
  menu->SetMesLogStart(kMesLogStart, s, s->MES_LOG_START);
  menu->SetVgaQuality(kVgaQuality, s, s->VGA_QUALITY);
}

}  // namespace

std::uint32_t CMainApp::Initialize() {
  using namespace menu_id;  // NOLINT: the ids read as a table
  InitFramePacer(this, 16);
  regions->SetSize(static_cast<std::int32_t>(GetScreenWidth()),
                   static_cast<std::int32_t>(GetScreenHeight()));
  FindInstallFolder(kSettingsFileName, GetScreenWidth() >= 640 ? "grpack_v.mlz" : "grpack.mlz");

  char path[kSystemPathSize + sizeof kSettingsFileName];
  GetExeFolder(path);
  std::strncat(path, kSettingsFileName, sizeof path - std::strlen(path) - 1);

  delete fontList;
  fontList = new CFontList();
  for (std::uint32_t n = 0; n < 15; ++n) {
    char key[16];
    char name[kFontNameLimit + 1];
    FormatString(key, "PUT_LIST_%z2", n);
    if (IniReadString("FONT_LIST_CONFIG", key, "", name, kFontNameLimit, path) == 0) break;
    fontList->AddPreferred(name);
  }
  fontList->Build();

  CPopupMenu* menu = popupMenu;
  BuildMenuTree(menu, fontList);
  SystemSettings* s = &settings;

  RemoveLeftoverTemporaries();
  SettingsFromFile fromFile{};
  ReadSettings(&fromFile);

  // The stored quality says whether the output really runs at 44100 Hz.
  const DWORD rate =
      mixer->Open(s->SAOUND_QUALITY != 0 ? CSoundMixer::kHighRate : CSoundMixer::kLowRate);
  SetOutputRate(rate);
  menu->SetSoundQuality(kSoundQuality, s, rate == CSoundMixer::kHighRate ? 1 : 0);
  mixer->SetDecoderOrder(s->OGG_USE_LEVEL);
  menu->SetOggUseLevel(kOggUseLevel, s, s->OGG_USE_LEVEL);
  // 0 and 65535 (the default) leave the device volume as the system has it.
  if (fromFile.deviceVolume >= 1 && fromFile.deviceVolume <= 65534) {
    mixer->SetDeviceVolume(static_cast<DWORD>(fromFile.deviceVolume));
  }
  MarkSettings(menu, s);

  // An empty or unlisted name selects the first collected font.
  char fontName[CFontList::kNameBytes];
  const int fontIndex = fontList->FindIndex(fromFile.messageFontName);
  fontList->GetName(fontIndex, fontName);
  menu->SetMessageFont(kMessageFont, s, fontList->GetCount(),
                       static_cast<std::uint32_t>(fontIndex));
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
    if (IniReadString("KEY_CONFIG", entry.key, "", text, kKeyNameLimit, path) != 0) {
      (keyMap.*entry.set)(text);
    }
  }

  RefreshSlotCaptions();
  // The game starts on the title, where nothing can be saved.
  menu->EnableSaveLoad(s, &saveAllowed, menusUsable, 0);

  const std::uint32_t result = ReadSystemData();
  mode = MODE_TITLE;
  subState = 0;
  startUpFinished = 1;
  return result;
}
