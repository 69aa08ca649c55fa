// The game's sound cues: background music on channel 0, effects on channel 10, character and
// system voices on channel 20, with the file names, volumes and the rules that silence a voice.
#include <cstring>

#include "common/format_string.h"
#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_text.h"
#include "player/sound/sound_mixer.h"

namespace {

const char* const kVoicePrefixes[15] = {
    "VOICE\\hxa\\", "VOICE\\hxb\\", "VOICE\\hxf\\", "VOICE\\hxd\\", "VOICE\\hxc\\",
    "VOICE\\hxe\\", "VOICE\\sxi\\", "VOICE\\sxh\\", "VOICE\\sxg\\", "VOICE\\sxf\\",
    "VOICE\\sxe\\", "VOICE\\sxd\\", "VOICE\\sxc\\", "VOICE\\sxb\\", "VOICE\\sxa\\",
};
constexpr int kOtherVoices = 15;

const char* const kSystemVoiceFormats[16] = {
    "VOICE\\sys\\hxa_sys%d.mp3", "VOICE\\sys\\hxb_sys%d.mp3", "VOICE\\sys\\hxf_sys%d.mp3",
    "VOICE\\sys\\hxd_sys%d.mp3", "VOICE\\sys\\hxc_sys%d.mp3", "VOICE\\sys\\hxe_sys%d.mp3",
    "VOICE\\sys\\sxi_sys%d.mp3", "VOICE\\sys\\sxh_sys%d.mp3", "VOICE\\sys\\sxg_sys%d.mp3",
    "VOICE\\sys\\sxe_sys%d.mp3", "VOICE\\sys\\sxf_sys%d.mp3", "VOICE\\sys\\sxd_sys%d.mp3",
    "VOICE\\sys\\sxc_sys%d.mp3", "VOICE\\sys\\sxb_sys%d.mp3", "VOICE\\sys\\sxa_sys%d.mp3",
    "VOICE\\sys\\sxj_sys%d.mp3",
};

constexpr std::uint32_t kStopNumber = 255;
constexpr std::uint32_t kPlayOnce = 2;
// The mixer refuses names of 64 bytes or more.
constexpr std::size_t kSoundNameSize = 64;

// `name` with its extension (from the last '.') replaced by ".mp3", or ".mp3" appended; false
// when the result would not fit.
bool WithMp3Extension(char* out, const char* name) {
  char work[kSoundNameSize];
  CopyBounded(work, sizeof work, name);
  if (std::strlen(work) != std::strlen(name)) return false;  // too long: refused, not cut
  char* dot = StrFindLastChar(work, '.');
  if (dot != nullptr) *dot = '\0';
  if (std::strlen(work) + 4 >= kSoundNameSize) return false;
  CopyBounded(out, kSoundNameSize, work);
  AppendBounded(out, kSoundNameSize, ".mp3");
  return true;
}

}  // namespace

void CGame::PlayBgm(std::uint32_t cue) {
  std::int32_t number = static_cast<std::int32_t>(cue & 0xFF);
  if (number == static_cast<std::int32_t>(kStopNumber)) number = -1;
  if (number == bgmNo) return;
  if (number == -1) {
    if (mixer != nullptr) mixer->Stop(kChannelBgm);
    bgmNo = -1;
    bgmLoop = 0;
    return;
  }
  const bool once = ((cue >> 8) & 0xFF) == kPlayOnce;
  if (settings.PCM != 0 && mixer != nullptr) {
    char fileName[16];
    FormatString(fileName, "%z3.mp3", static_cast<std::uint32_t>(number));
    mixer->Play(kChannelBgm, fileName, bgmFolder, nullptr,
                static_cast<int>(settings.MUSIC_VOL * settings.MASTER_VOL / 100), 0, once ? 0 : 1,
                1, settings.MEM_STREAM != 0 ? 1 : 0);
  }
  bgmNo = number;
  bgmLoop = once ? 0 : 1;
}

void CGame::PlaySe(std::uint32_t number, std::uint32_t loop) {
  std::int32_t n = static_cast<std::int32_t>(number);
  if (number == kStopNumber) n = -1;
  if (n == seNo) return;
  if (n == -1) {
    if (mixer != nullptr) mixer->Stop(kChannelSe);
    seNo = -1;
    seLoop = 0;
    return;
  }
  if (settings.SE_PLAY != 0 && mixer != nullptr) {
    char fileName[16];
    FormatString(fileName, "%z3.mp3", number);
    mixer->Play(kChannelSe, fileName, seFolder, nullptr,
                static_cast<int>(settings.SE_VOL * settings.MASTER_VOL / 100), 0, loop != 0 ? 1 : 0,
                1, 1);
  }
  seNo = n;
  seLoop = loop;
}

void CGame::PlayVoice(const char* name, std::uint32_t forced) {
  if (name == nullptr) name = "";
  char requested[kSoundNameSize];
  CopyBounded(requested, sizeof requested, name);  // `name` may be voiceName itself
  if (forced == 0) {
    if (mixer != nullptr) mixer->Stop(kChannelVoice);
    CopyBounded(voiceName, sizeof voiceName, requested);
  }
  if (requested[0] == '\0' || mixer == nullptr) return;
  const bool tooLong = std::strlen(requested) != std::strlen(name);

  if (std::strncmp(requested, "SE\\", 3) == 0) {
    char effect[kSoundNameSize];
    CopyBounded(effect, sizeof effect, requested + 3);
    if (tooLong || std::strlen(effect) + 4 >= kSoundNameSize) return;
    AppendBounded(effect, sizeof effect, ".mp3");
    mixer->Play(kChannelVoice, effect, seFolder, nullptr,
                static_cast<int>(settings.VOICE_VOL * settings.MASTER_VOL / 100), 0, 0, 1, 1);
    return;
  }
  char working[kSoundNameSize];
  if (tooLong || !WithMp3Extension(working, requested)) return;

  int character = kOtherVoices;
  for (int index = 0; index < kOtherVoices; ++index) {
    if (StrStartsNoCase(requested, kVoicePrefixes[index]) != 0) {
      character = index;
      break;
    }
  }
  if (forced == 0) {
    if (settings.CHAR_VOICE_USE[character] == 0 || settings.VOICE_PLAY == 0) return;
    if (settings.MANA_VOICE_CUT != 0 && eventDimmed != 0) return;
    if (settings.skipLockActive != 0 || input.counters[kButtonLeft] != 0) return;
  }
  mixer->Play(kChannelVoice, working, voiceArchivePath, voiceArchive,
              static_cast<int>(settings.VOICE_VOL * settings.MASTER_VOL / 100), 0, 0, 1, 1);
}

void CGame::PlaySystemVoice(std::uint32_t character, std::uint32_t number) {
  lastSystemVoice = (character << 8) | number;
  ++systemVoiceRequests;
  if (character > 15) return;
  char name[kSoundNameSize];
  FormatString(name, kSystemVoiceFormats[character], number);
  PlayVoice(name, 1);
}
