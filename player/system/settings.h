// The settings block: every user setting as one u32 word, in the block's fixed order.
// (Stand-in: the block is complete; reading and writing kestrel.cfg come later.)
#pragma once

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
