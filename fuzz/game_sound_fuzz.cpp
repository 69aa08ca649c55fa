// The game sound readers on arbitrary data: header, LZ stage, block decoder, WAVE chunk walk
// (and the rate conversion of what it finds) and the voice archive index.
#include <cstdint>
#include <cstring>
#include <vector>

#include "converter/audio_encoder.h"
#include "converter/conv_resources.h"
#include "converter/game_pcm.h"
#include "converter/sound_decoder.h"
#include "converter/voice_dat.h"
#include "platform/kernel/kernel.h"

namespace {
constexpr DWORD kMaxConvertedBytes = 65536;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static bool tableLoaded = false;
  if (!tableLoaded) {
    DWORD tableSize = 0;
    std::memcpy(GetSoundCodecTable(), LoadBinaryResource(kResourceIdCodecTable, &tableSize),
                kSoundCodecTableSize);
    InitSoundCodecTables();
    tableLoaded = true;
  }
  const DWORD n = static_cast<DWORD>(size);
  GamePcmHeader header;
  if (ReadGamePcmHeader(data, n, &header) && header.codecFlag != kGamePcmRaw &&
      header.codecFlag != kGamePcmNotConverted && header.dataSize <= (1u << 20)) {
    std::vector<BYTE> pcm(2 * static_cast<std::size_t>(header.dataSize) + 2);
    DecodeSePcm(pcm.data(), data + kGamePcmPackedOffset, header.dataSize, header.packedSize, 0);
    DecodeVoicePcm(pcm.data(), data + kGamePcmPackedOffset, header.dataSize, header.packedSize, 0);
  }
  WAVEFORMATEX format;
  DWORD dataSize = 0;
  const BYTE* wave = FindWaveChunks(data, n, &format, &dataSize);
  // The format a WAVE file claims goes straight to the rate converter: keep the runs short.
  if (wave != nullptr && dataSize <= kMaxConvertedBytes) {
    WAVEFORMATEX target;
    MakeTargetFormat(&target, 0, false);
    BYTE* converted = nullptr;
    AcmConvertExact(&format, &target, wave, dataSize, &converted);
    LocalFree(converted);
  }
  DWORD count = 0;
  if (ReadVoiceDatCount(data, n, n, &count)) ReadVoiceDatIndex(data + 4, count, n);
  return 0;
}
