#include "converter/game_pcm.h"

#include <cstring>

#include "converter/bmp_image.h"
#include "platform/kernel/kernel.h"

namespace {
constexpr DWORD kMinSampleRate = 1000;
constexpr DWORD kMaxSampleRate = 192000;
}  // namespace

bool IsRiffData(const BYTE* data, DWORD size) {
  return data != nullptr && size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
}

bool ReadGamePcmHeader(const BYTE* data, DWORD size, GamePcmHeader* header) {
  if (data == nullptr || size < kGamePcmHeaderSize) return false;
  GamePcmHeader h;
  h.dataSize = le::Read32(data + 4);
  h.codecFlag = data[8];
  h.codecParam = data[9];
  h.channels = le::Read16(data + 14);
  h.sampleRate = le::Read32(data + 16);
  if (h.channels != 1 && h.channels != 2) return false;
  if (h.sampleRate < kMinSampleRate || h.sampleRate > kMaxSampleRate) return false;
  if (h.codecFlag == kGamePcmRaw) {
    if (h.dataSize > size - kGamePcmHeaderSize) return false;
  } else if (h.codecFlag != kGamePcmNotConverted) {
    if (size < kGamePcmPackedOffset) return false;
    h.packedSize = le::Read32(data + kGamePcmHeaderSize);
    if (h.packedSize > size - kGamePcmPackedOffset) return false;
  }
  *header = h;
  return true;
}

BYTE* NewGamePcmBlock(const BYTE* originalHeader, DWORD pcmBytes) {
  if (pcmBytes > 0xFFFFFFFFu - kGamePcmHeaderSize) return nullptr;
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LPTR, kGamePcmHeaderSize + pcmBytes));
  if (block == nullptr) return nullptr;
  std::memcpy(block, originalHeader, kGamePcmHeaderSize);
  block[8] = 0;
  block[9] = 0;
  return block;
}
