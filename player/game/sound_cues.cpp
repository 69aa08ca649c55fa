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
// Every voice is read whole into memory: a voice file is short.
constexpr int kVoiceWholeFile = 1;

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

// The file name of a system voice; false for a character without system voices.
bool SystemVoiceName(char* out, std::uint32_t character, std::uint32_t number) {
  if (character > 15) return false;
  FormatString(out, kSoundNameSize, kSystemVoiceFormats[character], number);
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

bool CGame::FindVoiceSource(const char* requested, VoiceSource* source) const {
  if (std::strlen(requested) >= kSoundNameSize) return false;
  if (std::strncmp(requested, "SE\\", 3) == 0) {
    CopyBounded(source->name, sizeof source->name, requested + 3);
    if (std::strlen(source->name) + 4 >= kSoundNameSize) return false;
    AppendBounded(source->name, sizeof source->name, ".mp3");
    source->path = seFolder;
    source->archive = nullptr;
    source->effect = true;
    return true;
  }
  if (!WithMp3Extension(source->name, requested)) return false;
  source->path = voiceArchivePath;
  source->archive = voiceArchive;
  source->effect = false;
  return true;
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
  VoiceSource source;
  if (tooLong || !FindVoiceSource(requested, &source)) return;

  // An effect played as a voice ignores the voice switches.
  if (!source.effect && forced == 0) {
    int character = kOtherVoices;
    for (int index = 0; index < kOtherVoices; ++index) {
      if (StrStartsNoCase(requested, kVoicePrefixes[index]) != 0) {
        character = index;
        break;
      }
    }
    if (settings.CHAR_VOICE_USE[character] == 0 || settings.VOICE_PLAY == 0) return;
    if (settings.MANA_VOICE_CUT != 0 && eventDimmed != 0) return;
    if (settings.skipLockActive != 0 || input.counters[kButtonLeft] != 0) return;
  }
  mixer->Play(kChannelVoice, source.name, source.path, source.archive,
              static_cast<int>(settings.VOICE_VOL * settings.MASTER_VOL / 100), 0, 0, 1,
              kVoiceWholeFile);
}

void CGame::PlaySystemVoice(std::uint32_t character, std::uint32_t number) {
  lastSystemVoice = (character << 8) | number;
  ++systemVoiceRequests;
  // The voice wanted ahead was this one, or a guess that proved wrong: either way not needed.
  wantedSystemVoice = kNoWantedVoice;
  char name[kSoundNameSize];
  if (!SystemVoiceName(name, character, number)) return;
  PlayVoice(name, 1);
}

void CGame::PrepareSystemVoice(std::uint32_t character, std::uint32_t number) {
  char name[kSoundNameSize];
  VoiceSource source;
  if (mixer == nullptr || !SystemVoiceName(name, character, number) ||
      !FindVoiceSource(name, &source)) {
    return;
  }
  // Opened exactly as PlayVoice plays it, so that its Play takes this record.
  mixer->Prepare(source.name, source.path, source.archive, kVoiceWholeFile);
}

void CGame::WantSystemVoice(std::uint32_t character, std::uint32_t number) {
  wantedSystemVoice = (character << 8) | number;
}

bool CGame::PrepareWantedVoice() {
  if (wantedSystemVoice == kNoWantedVoice) return false;
  const std::uint32_t wanted = wantedSystemVoice;
  wantedSystemVoice = kNoWantedVoice;
  PrepareSystemVoice(wanted >> 8, wanted & 0xFF);
  return true;
}
