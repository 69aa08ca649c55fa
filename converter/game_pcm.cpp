/*
 * Checks sound files before they are encoded and prepares the block the encoders take.
 * GamePcmProblem and WaveProblem word the reason a file is unfit, while ReadGamePcmHeader applies
 * the container's checks as a plain yes or no and hands out the fields. WaveProblem walks the RIFF
 * chunks and leaves the format chunk to WaveFormatProblem. The functions keep nothing between
 * calls.
 */
#include "converter/game_pcm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "converter/bmp_image.h"
#include "platform/kernel/kernel.h"

namespace {
constexpr DWORD kMinSampleRate = 1000;
constexpr DWORD kMaxSampleRate = 192000;
// The fields of a "fmt " chunk up to its bits per sample.
constexpr DWORD kWaveFormatFields = 16;
// Reaches through the block size at offset 12; the bits per sample at offset 14 need
// kWaveFormatFields.
constexpr DWORD kWaveMinFormatChunk = 14;
constexpr WORD kWaveFormatPcm = 1;

std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// "cut short: its sound data has 2 of its 88200 bytes".
std::string CutShort(const char* what, std::uint64_t there, std::uint64_t expected) {
  return std::string("cut short: its ") + what + " has " + std::to_string(there) + " of its " +
         Bytes(expected);
}

bool IsSampleRate(DWORD rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

// The caller must have made sure that kWaveMinFormatChunk bytes can be read at `format`. The
// checks run from missing fields over contradictory ones to forms that are whole but not taken, so
// the message names the most basic problem.
std::string WaveFormatProblem(const BYTE* format, std::uint64_t chunkSize) {
  const WORD tag = le::Read16(format);
  const WORD channels = le::Read16(format + 2);
  const DWORD rate = le::Read32(format + 4);
  const WORD blockAlign = le::Read16(format + 12);
  // A 14-byte chunk ends before this field; the 0 then makes a PCM format fail the frame check
  // below.
  const WORD bits = chunkSize >= kWaveFormatFields ? le::Read16(format + 14) : 0;
  if (tag == 0 || channels == 0 || rate == 0 || blockAlign == 0) {
    const char* missing = tag == 0        ? "format"
                          : channels == 0 ? "channels"
                          : rate == 0     ? "sample rate"
                                          : "block size";
    return std::string("damaged: its WAVE format chunk gives no ") + missing;
  }
  // A PCM frame is one sample for each channel: 2 channels of 16 bits need a block size of 4.
  // Other formats skip this test and are turned down by the next one.
  if (tag == kWaveFormatPcm && (bits == 0 || bits % 8 != 0 || blockAlign != channels * bits / 8)) {
    return "damaged: its WAVE format chunk gives a frame of " + Bytes(blockAlign) + " for " +
           std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " of " +
           std::to_string(bits) + "-bit samples";
  }
  if (tag != kWaveFormatPcm || (bits != 8 && bits != 16) || channels > 2 || !IsSampleRate(rate)) {
    return "not a sound the converter can convert: a WAVE of format " + std::to_string(tag) + ", " +
           std::to_string(channels) + " channels, " + std::to_string(bits) + " bits, " +
           std::to_string(rate) + " Hz (it takes PCM of 8 or 16 bits, 1 or 2 channels, " +
           std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)";
  }
  return "";
}
}  // namespace

// Makes the same tests as ReadGamePcmHeader, so a change to one belongs in the other as well.
std::string GamePcmProblem(const BYTE* data, DWORD size) {
  if (data == nullptr || size < kGamePcmHeaderSize) {
    return "damaged: its sound header is cut short (" + Bytes(size) + " of " +
           std::to_string(kGamePcmHeaderSize) + ")";
  }
  const WORD channels = le::Read16(data + 14);
  const DWORD rate = le::Read32(data + 16);
  if (channels != 1 && channels != 2) {
    return "damaged: its sound header gives " + std::to_string(channels) + " channels";
  }
  if (!IsSampleRate(rate)) {
    return "damaged: its sound header gives a sample rate of " + std::to_string(rate) + " Hz";
  }
  const DWORD dataSize = le::Read32(data + 4);
  const BYTE codec = data[8];
  if (codec == kGamePcmRaw) {
    // The subtraction cannot wrap, as size is at least 28 here. A 100-byte file has 72 bytes of
    // sound: a dataSize of 80 is cut short, one of 60 passes.
    if (dataSize > size - kGamePcmHeaderSize) {
      return CutShort("sound data", size - kGamePcmHeaderSize, dataSize);
    }
  } else if (codec != kGamePcmNotConverted) {
    // The packed size takes bytes 28 to 31, so a 30-byte file is long enough for the header but
    // not for this field.
    if (size < kGamePcmPackedOffset) {
      return "damaged: its sound header is cut short (" + Bytes(size) + " of " +
             std::to_string(kGamePcmPackedOffset) + ")";
    }
    const DWORD packedSize = le::Read32(data + kGamePcmHeaderSize);
    if (packedSize > size - kGamePcmPackedOffset) {
      return CutShort("packed sound", size - kGamePcmPackedOffset, packedSize);
    }
  }
  return "";
}

std::string WaveProblem(const BYTE* data, DWORD size) {
  constexpr DWORD kRiffHeader = 12;
  if (data == nullptr || size < kRiffHeader) {
    return "damaged: its WAVE header is cut short at " + Bytes(size);
  }
  if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return "damaged: a RIFF file that is not a WAVE";
  }
  // The chunks are looked for inside the RIFF's own size, as the encoder looks for them.
  const std::uint64_t end = std::min<std::uint64_t>(8ULL + le::Read32(data + 4), size);
  // Positions are 64-bit because a chunk may claim nearly 4 GiB, and a 32-bit sum could wrap back
  // into the data.
  std::uint64_t at = kRiffHeader;
  bool haveFormat = false;
  bool haveData = false;
  // An empty data chunk does not end the search: a later one with content still counts, and this
  // flag only selects the closing message.
  bool emptyData = false;
  while (at + 8 <= end) {
    const BYTE* chunk = data + at;
    const std::uint64_t chunkSize = le::Read32(chunk + 4);
    // Lies at or before `end`, which is at most `size`, so `size - body` cannot go below zero.
    const std::uint64_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      if (chunkSize < kWaveMinFormatChunk) {
        return "damaged: its WAVE format chunk is " + Bytes(chunkSize) + ", too short";
      }
      if (body + chunkSize > size) return "damaged: its WAVE header is cut short at " + Bytes(size);
      const std::string problem = WaveFormatProblem(data + body, chunkSize);
      if (!problem.empty()) return problem;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      // The encoder would take what is there as the whole sound.
      if (body + chunkSize > size) return CutShort("sound data", size - body, chunkSize);
      (chunkSize == 0 ? emptyData : haveData) = true;
    }
    // The two chunks may come in either order, and what follows them is not looked at.
    if (haveFormat && haveData) return "";
    // An odd chunk is followed by a pad byte: 7 bytes with their body at 20 put the next header at
    // 28.
    at = body + chunkSize + (chunkSize & 1);
  }
  // Ended inside a chunk's own header, or before the end its RIFF size gives.
  if (at < end || 8ULL + le::Read32(data + 4) > size) {
    return "damaged: its WAVE header is cut short at " + Bytes(size);
  }
  if (!haveFormat) return "damaged: its WAVE file has no format chunk";
  return emptyData ? "damaged: its WAVE data chunk is empty"
                   : "damaged: its WAVE file has no sound data chunk";
}

bool IsRiffData(const BYTE* data, DWORD size) {
  return data != nullptr && size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
}

bool ReadGamePcmHeader(const BYTE* data, DWORD size, GamePcmHeader* header) {
  if (data == nullptr || size < kGamePcmHeaderSize) return false;
  // Filled aside and copied out at the end, so a failure leaves *header untouched.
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

// The caller must provide 28 readable bytes in `originalHeader` and owns the returned block, to be
// released with LocalFree.
BYTE* NewGamePcmBlock(const BYTE* originalHeader, DWORD pcmBytes) {
  // Keeps the sum within 32 bits; otherwise a huge request would wrap into a small block.
  if (pcmBytes > 0xFFFFFFFFu - kGamePcmHeaderSize) return nullptr;
  // LPTR zeroes the memory, so PCM the caller leaves unfilled is silence.
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LPTR, kGamePcmHeaderSize + pcmBytes));
  if (block == nullptr) return nullptr;
  std::memcpy(block, originalHeader, kGamePcmHeaderSize);
  block[8] = 0;
  block[9] = 0;
  return block;
}
