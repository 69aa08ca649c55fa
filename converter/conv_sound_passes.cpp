// The sound passes of the conversion job: music, effects and the voice archive.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/file_routines.h"
#include "common/format_string.h"
#include "common/sjis_string.h"
#include "converter/audio_encoder.h"
#include "converter/conv_file_make.h"
#include "converter/conv_resources.h"
#include "converter/game_pcm.h"
#include "converter/rlz_writer.h"
#include "converter/sound_decoder.h"
#include "converter/voice_dat.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/kernel32.h"

namespace {

constexpr int kBgmCount = 60;
constexpr int kSeCount = 242;
// The game's voice entries inflate into at most this much coded data.
constexpr uLongf kVoiceInflateBytes = 20971520;  // 20 MiB
// No sound of the game comes near this; it keeps every derived buffer size inside 32 bits.
constexpr DWORD kMaxSoundBytes = 0x10000000;  // 256 MiB
constexpr const char* kVoiceDat = "\\AdvData\\voice.dat";
constexpr const char* kVoiceArchive = "\\data\\voice.mlz";
constexpr const char* kVoiceMemberFolder = "VOICE\\";

void LoadCodecTable() {
  DWORD size = 0;
  const BYTE* table = LoadBinaryResource(kResourceIdCodecTable, &size);
  if (table != nullptr && size == kSoundCodecTableSize) {
    std::memcpy(GetSoundCodecTable(), table, size);
  }
  InitSoundCodecTables();
}

std::vector<WCHAR> WidePath(const char* sjis) {
  const WCHAR* temp = SjisToWideTemp(sjis);
  return std::vector<WCHAR>(temp, temp + HostWideLength(temp) + 1);
}

// Writes a whole output file through a temporary file renamed over the target, so an
// interrupted conversion never leaves a cut-off sound under its real name.
bool WriteOutputFile(const std::string& path, const BYTE* data, DWORD size) {
  const std::string temp = path + ".tmp";
  if (FileWritePart(temp.c_str(), data, kFileOriginBegin, 0, size, 1) != size) {
    DeleteFileA(temp.c_str());
    return false;
  }
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

// The name with the text from its last '.' replaced by `extension`.
std::string WithExtension(const char* name, const char* extension) {
  const char* dot = StrFindLastChar(name, '.');
  std::string out = dot != nullptr ? std::string(name, dot) : std::string(name);
  return out + extension;
}

}  // namespace

BYTE* CConvFileMake::EncodeWith(SoundEncoder mp3, SoundEncoder ogg, const BYTE* data, DWORD size,
                                bool voice, DWORD* outSize) {
  const int bit = voice ? voiceBitIdx_ : bgmBitIdx_;
  const int rate = voice ? voiceRateIdx_ : bgmRateIdx_;
  const int stereo = voice ? voiceStereo_ : bgmStereo_;
  *outSize = size;
  return (encoder == kEncoderOgg ? ogg : mp3)(data, bit, rate, stereo, outSize);
}

BYTE* CConvFileMake::EncodeGamePcm(const BYTE* block, DWORD blockSize, bool voice, DWORD* outSize) {
  return EncodeWith(EncodeMp3FromPcm, EncodeOggPcm, block, blockSize, voice, outSize);
}

BYTE* CConvFileMake::EncodeWave(const BYTE* wave, DWORD waveSize, bool voice, DWORD* outSize) {
  return EncodeWith(EncodeMp3FromWave, EncodeOggWave, wave, waveSize, voice, outSize);
}

BYTE* CConvFileMake::EncodeEffect(const BYTE* data, DWORD size, DWORD* outSize) {
  *outSize = 0;
  GamePcmHeader header;
  if (!ReadGamePcmHeader(data, size, &header) || header.dataSize > kMaxSoundBytes) return nullptr;
  if (header.codecFlag == kGamePcmRaw) return EncodeGamePcm(data, size, false, outSize);
  if (!SoundLzCanFill(header.dataSize, header.packedSize)) return nullptr;
  BYTE* block = NewGamePcmBlock(data, 2 * header.dataSize);
  if (block == nullptr) return nullptr;
  BYTE* result = nullptr;
  if (DecodeSePcm(block + kGamePcmHeaderSize, data + kGamePcmPackedOffset, header.dataSize,
                  header.packedSize, header.codecParam)) {
    result = EncodeGamePcm(block, kGamePcmHeaderSize + 2 * header.dataSize, false, outSize);
  }
  LocalFree(block);
  return result;
}

BYTE* CConvFileMake::EncodeVoiceEntry(const BYTE* data, DWORD size, DWORD* outSize) {
  *outSize = 0;
  if (IsRiffData(data, size)) return EncodeWave(data, size, true, outSize);
  GamePcmHeader header;
  if (!ReadGamePcmHeader(data, size, &header) || header.dataSize > kMaxSoundBytes) return nullptr;
  if (header.codecFlag == kGamePcmRaw) return EncodeGamePcm(data, size, true, outSize);
  // One inflate buffer serves every voice of the pass (clearing 20 MiB per voice would cost more
  // than decoding it).
  std::vector<BYTE>& inflated = voiceInflateBuffer_;
  inflated.resize(kVoiceInflateBytes);
  uLongf inflatedSize = kVoiceInflateBytes;
  if (uncompress(inflated.data(), &inflatedSize, data + kGamePcmPackedOffset, header.packedSize) !=
      Z_OK) {
    return nullptr;
  }
  // Too few blocks for the sound: refused before its buffer is reserved.
  if (inflatedSize / kSoundBlockBytes < SoundBlockCount(header.dataSize)) return nullptr;
  const DWORD pcmBytes = header.dataSize / 10 * 15 + header.dataSize % 10 * 15 / 10 + 2;
  BYTE* block = NewGamePcmBlock(data, pcmBytes);
  if (block == nullptr) return nullptr;
  BYTE* result = nullptr;
  if (DecodeVoicePcm(block + kGamePcmHeaderSize, inflated.data(), header.dataSize,
                     static_cast<DWORD>(inflatedSize), header.codecParam)) {
    result = EncodeGamePcm(block, kGamePcmHeaderSize + pcmBytes, true, outSize);
  }
  LocalFree(block);
  return result;
}

void CConvFileMake::ConvertSoundRange(const char* sourcePattern, const char* targetPattern,
                                      int count, bool effects) {
  const char* extension = encoder == kEncoderOgg ? ".ogg" : ".mp3";
  for (int n = 0; n < count; ++n) {
    CheckKilled();
    char name[64];
    FormatString(name, sourcePattern, static_cast<uint32_t>(n));
    const std::string source = std::string(gameFolder) + "\\" + name;
    uint32_t size = 0;
    BYTE* data = static_cast<BYTE*>(FileLoad(source.c_str(), &size, 0));
    if (data == nullptr && !FileExists(source.c_str())) continue;  // a missing number: no count
    SetCurrentItem(name);
    AnnounceItems(1);
    if (data == nullptr) {  // there but unreadable (or 2 GiB and more)
      CountFailed(name, "cannot read: " + DescribeFileError(GetLastError()));
      CountProcessed();
      continue;
    }
    char target[64];
    FormatString(target, targetPattern, static_cast<uint32_t>(n));
    const std::string output = std::string(outputFolder) + "\\" + target + extension;

    DWORD encodedSize = 0;
    BYTE* encoded = nullptr;
    bool expectOutput = true;
    GamePcmHeader header;
    if (effects && IsRiffData(data, size)) {
      encoded = EncodeWave(data, size, false, &encodedSize);
    } else if (!ReadGamePcmHeader(data, size, &header)) {
      expectOutput = true;  // damaged: counted as failed below
    } else if (!effects) {
      // Music is converted only when it is raw PCM; other codings are counted, not written.
      expectOutput = header.codecFlag == kGamePcmRaw;
      if (expectOutput) encoded = EncodeGamePcm(data, size, false, &encodedSize);
    } else if (header.codecFlag == kGamePcmNotConverted) {
      expectOutput = false;
    } else {
      encoded = EncodeEffect(data, size, &encodedSize);
    }
    LocalFree(data);
    // An encoder that gives nothing is a failed item, never an empty file.
    if (encoded != nullptr && encodedSize > 0) {
      if (!WriteOutputFile(output, encoded, encodedSize)) {
        CountFailed(name, std::string("cannot write ") + target + extension + ": " +
                              DescribeFileError(GetLastError()));
      }
    } else if (expectOutput) {
      CountFailed(name, "cannot encode (damaged sound data or encoder failure)");
    }
    LocalFree(encoded);
    CountProcessed();
  }
}

void CConvFileMake::ConvertBgm() {
  if (doBgmSe != 1) return;
  LoadCodecTable();
  ConvertSoundRange("AdvData\\MUSIC\\%z3.pcm", "data\\bgm\\%z3", kBgmCount, false);
}

void CConvFileMake::ConvertSe() {
  if (doBgmSe != 1) return;
  LoadCodecTable();
  ConvertSoundRange("AdvData\\SE\\%z3.pcm", "data\\se\\%z3", kSeCount, true);
}

void CConvFileMake::MakeVoiceArchive() {
  if (doVoice != 1) return;
  LoadCodecTable();
  const std::string voiceDat = std::string(gameFolder) + kVoiceDat;
  if (!FileExists(voiceDat.c_str())) return;  // a game without voices
  // There but unreadable, or too large for the 32-bit offsets of its index: a failed item, not
  // a game without voices.
  const int32_t fileSize = FileGetSize(voiceDat.c_str());
  if (fileSize < 0) {
    CountFailed(kVoiceDat + 1, "cannot read, or 2 GiB and more");
    return;
  }
  BYTE head[4] = {};
  DWORD count = 0;
  const uint32_t headRead = FileReadPart(voiceDat.c_str(), head, kFileOriginBegin, 0, 4);
  if (!ReadVoiceDatCount(head, headRead, static_cast<DWORD>(fileSize), &count)) {
    CountFailed(kVoiceDat + 1, "damaged index count");
    return;
  }
  std::vector<BYTE> index(static_cast<std::size_t>(count) * kVoiceDatEntrySize);
  if (count > 0 && FileReadPart(voiceDat.c_str(), index.data(), kFileOriginBegin, 4,
                                static_cast<uint32_t>(index.size())) != index.size()) {
    CountFailed(kVoiceDat + 1, "cannot read its index");
    return;
  }
  const std::vector<VoiceDatItem> items =
      ReadVoiceDatIndex(index.data(), count, static_cast<DWORD>(fileSize));
  AnnounceItems(static_cast<int>(count));

  const std::string archivePath = std::string(outputFolder) + kVoiceArchive;
  CRlzWriter archive;
  if (!archive.Create(WidePath(archivePath.c_str()).data(), count)) {
    CountFailed(kVoiceArchive + 1, "cannot create: " + DescribeFileError(GetLastError()),
                static_cast<int>(count));
    return;
  }
  const char* extension = encoder == kEncoderOgg ? ".ogg" : ".mp3";
  for (const VoiceDatItem& item : items) {
    CheckKilled();
    bool written = false;
    bool failed = !item.valid;
    std::string why = "damaged index entry";
    const char* dot = item.valid ? StrFindLastChar(item.name.c_str(), '.') : nullptr;
    if (dot != nullptr && StrEqualNoCase(dot, ".pcm")) {
      SetCurrentItem(item.name.c_str());
      const std::string member = kVoiceMemberFolder + WithExtension(item.name.c_str(), extension);
      std::vector<BYTE> data(item.size);
      DWORD encodedSize = 0;
      BYTE* encoded = nullptr;
      if (member.size() >= CRlzWriter::kNameFieldSize) {
        why = "name longer than the archive's name field";
      } else if (FileReadPart(voiceDat.c_str(), data.data(), kFileOriginBegin,
                              static_cast<int32_t>(item.offset), item.size) != item.size) {
        why = "cannot read from voice.dat";
      } else {
        encoded = EncodeVoiceEntry(data.data(), item.size, &encodedSize);
        why = "cannot encode (damaged sound data or encoder failure)";
      }
      if (encoded != nullptr && encodedSize > 0) {
        written = archive.AddStored(member.c_str(), encoded, encodedSize);
        why = "cannot write to voice.mlz";
      }
      LocalFree(encoded);
      failed = !written;
    }
    // Entry i of the archive always describes entry i of voice.dat, even when it is empty.
    if (!written) archive.AddStored("", nullptr, 0);
    if (failed) CountFailed(item.valid ? item.name : "voice.dat entry", why);
    CountProcessed();
  }
  if (!archive.Finish()) {
    CountFailed(kVoiceArchive + 1, "cannot finish writing: " + DescribeFileError(GetLastError()));
  }
  voiceInflateBuffer_.clear();
  voiceInflateBuffer_.shrink_to_fit();
}
