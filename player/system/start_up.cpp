// Start-up after the window exists. (Stand-in: the steps the shell needs to run — frame pacer,
// dirty-list bounds, data folder, the settings of kestrel.cfg, sound output, first game mode;
// fonts, menu tree, menu marks and key assignments come with their units.)
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/display.h"
#include "player/system/frame_pacer.h"
#include "player/system/main_app.h"

std::uint32_t CMainApp::Initialize() {
  InitFramePacer(this, 16);
  regions->SetSize(static_cast<std::int32_t>(GetScreenWidth()),
                   static_cast<std::int32_t>(GetScreenHeight()));
  FindInstallFolder("kestrel.cfg", GetScreenWidth() >= 640 ? "grpack_v.mlz" : "grpack.mlz");
  SettingsFromFile fromFile{};
  ReadSettings(&fromFile);
  const DWORD rate =
      mixer->Open(settings.SAOUND_QUALITY != 0 ? CSoundMixer::kHighRate : CSoundMixer::kLowRate);
  // The word says whether the output really runs at the high rate.
  settings.SAOUND_QUALITY = rate == CSoundMixer::kHighRate ? 1 : 0;
  SetOutputRate(rate);
  mixer->SetDecoderOrder(settings.OGG_USE_LEVEL);
  // 0 and 65535 mean the device's own volume is left alone.
  if (fromFile.deviceVolume >= 1 && fromFile.deviceVolume <= 65534) {
    mixer->SetDeviceVolume(static_cast<DWORD>(fromFile.deviceVolume));
  }
  const std::uint32_t result = ReadSystemData();
  mode = MODE_TITLE;
  subState = 0;
  return result;
}
