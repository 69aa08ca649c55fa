// The settings block: every user setting as one u32 word, in the block's fixed order, and the
// bounded reads of the words that the engine uses as an index, a size or a divisor. Reading the
// block from kestrel.cfg and writing it back are CMainApp::ReadSettings and
// CMainApp::SaveSettings (settings.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

struct SystemSettings {
  std::uint32_t KEY_CEN_CTRL;  // START button: 0 none, 1 popup menu, 2 hide window, 3 recall...
  std::uint32_t textSmoothing;
  std::uint32_t READ_SKIP;
  std::uint32_t LOCK_SKIP;
  std::uint32_t skipLockActive;  // 1 while the skip lock runs
  std::uint32_t MESSAGE_SADOW;
  std::uint32_t MESSAGE_SPEED;
  std::uint32_t TEXT_CUT_MODE;
  std::uint32_t WINDOW_TRANS;
  std::uint32_t transparencyOn;
  std::uint32_t SACRA_MODE;
  std::uint32_t EFFECT_USE;
  std::uint32_t MES_LOG_START;
  std::uint32_t VOICE_CUT_MODE;
  std::uint32_t MEM_STREAM;
  std::uint32_t KET_CUR_MODE;      // cursor-key mode 0-4
  std::uint32_t KET_DOUBLE_CLICK;  // START acts only on a second consecutive press
  std::uint32_t PCM;
  std::uint32_t VOICE_PLAY;
  std::uint32_t SE_PLAY;
  std::uint32_t MESSAGE_AUTO;
  std::uint32_t MESSAGE_AUTO_BASE;
  std::uint32_t MESSAGE_AUTO_ONE;
  std::uint32_t VOICE_AUTOLOCK;
  std::uint32_t MASTER_VOL;
  std::uint32_t VOICE_VOL;
  std::uint32_t MUSIC_VOL;
  std::uint32_t SE_VOL;
  std::uint32_t MOV_VOL;
  std::uint32_t VGA_QUALITY;
  std::uint32_t messageFontIndex;
  std::uint32_t SAOUND_QUALITY;
  std::uint32_t OGG_USE_LEVEL;
  std::uint32_t DISP_FREE_MODE;
  std::uint32_t MANA_VOICE_CUT;
  std::uint32_t MANA_FULL_CUT;
  std::uint32_t LINER_MODE;
  std::uint32_t CHAR_VOICE_USE[16];
  std::uint32_t MASCOT_VOICE;
  std::uint32_t SAVE_MASCOT_ICON;
};
static_assert(sizeof(SystemSettings) == 55 * 4);

// The configuration file in the program folder, and the longest message-font name it carries.
inline constexpr char kSettingsFileName[] = "kestrel.cfg";
inline constexpr std::uint32_t kMessageFontNameMaxLength = 127;

// The ranges of the words read through the accessors below.
inline constexpr std::int32_t kSlowestMessageSpeed = 9;
inline constexpr std::int32_t kOpaqueWindowTenths = 10;
inline constexpr std::int32_t kMascotCount = 15;
inline constexpr std::int32_t kStrongestTextSmoothing = 3;

// A word from kestrel.cfg may hold anything (a volume of 55, a speed of -1): the block keeps it
// and writes it back unchanged, and whoever uses it as an index, a size or a divisor reads it
// through these, which bring it into the setting's range (read as signed, so -1 gives the
// lowest level, not the highest).
inline std::uint32_t BoundedSetting(std::uint32_t word, std::int32_t highest) {
  return static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(word), 0, highest));
}
// Text speed level 0 (fastest) to 9.
inline std::uint32_t MessageSpeedLevel(const SystemSettings& settings) {
  return BoundedSetting(settings.MESSAGE_SPEED, kSlowestMessageSpeed);
}
// Message-window opacity in tenths, 0 to 10 (opaque).
inline std::uint32_t WindowOpacityTenths(const SystemSettings& settings) {
  return BoundedSetting(settings.WINDOW_TRANS, kOpaqueWindowTenths);
}
// The character (0 to 14) who speaks the system voice.
inline std::uint32_t MascotVoiceIndex(const SystemSettings& settings) {
  return BoundedSetting(settings.MASCOT_VOICE, kMascotCount - 1);
}
// The character (0 to 14) drawn on save files.
inline std::uint32_t SaveMascotIconIndex(const SystemSettings& settings) {
  return BoundedSetting(settings.SAVE_MASCOT_ICON, kMascotCount - 1);
}
// Message-text smoothing, 0 (off) to 3 (strong).
inline std::uint32_t TextSmoothingLevel(const SystemSettings& settings) {
  return BoundedSetting(settings.textSmoothing, kStrongestTextSmoothing);
}

// What start-up takes from kestrel.cfg besides the words of the block and the extras pages.
struct SettingsFromFile {
  // DEVICE_VOL as read: only 1 to 65534 changes the device volume; it is never stored.
  std::int32_t deviceVolume;
  // MESSAGE_FONT_NAME as read (empty when missing); the font list turns it into an index.
  char messageFontName[kMessageFontNameMaxLength + 1];
};
