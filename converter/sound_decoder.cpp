/*
 * Turns coded sound into little-endian 16-bit samples. Effects first expand through an LZ stage
 * into a work buffer, while voices enter the block stage directly. There each block's codes become
 * scaled coefficients, one inverse transform makes them samples, and these go to the output
 * blended with the tail the block before left there. The codec table must be loaded before any of
 * this, since both the scales and the twiddles are read from it.
 */
#include "converter/sound_decoder.h"

#include <algorithm>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/game_lz.h"

namespace {

constexpr DWORD kTwiddleIndex = 81;  // first (cos, sin) pair in the codec table
constexpr DWORD kTwiddleCount = 4097;
constexpr int kTwiddleShift = 12;  // twiddles are in units of 1/4096

BYTE g_codecTable[kSoundCodecTableSize];

// The signed value of every 16-bit code. It never changes, so it is built once, on first use,
// and then only read: the job decodes several sounds at a time.
const std::int16_t* SignedCodes() {
  static const std::vector<std::int16_t> table = [] {
    std::vector<std::int16_t> codes(65536);
    for (DWORD c = 0; c < 65536; ++c) {
      std::int32_t v;
      if (c == 0) {
        v = 0;
      } else if (c & 1) {
        // Odd codes are positive and even ones negative: 1 gives 1, 2 gives -1, 3 gives 2. Code
        // 65535 gives 32768, which the cast to 16 bits turns into -32768.
        v = static_cast<std::int32_t>((c + 1) / 2);
      } else {
        v = -static_cast<std::int32_t>(c / 2);
      }
      codes[c] = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
    }
    return codes;
  }();
  return table.data();
}

std::int32_t TableValue(DWORD index) {
  return static_cast<std::int32_t>(le::Read32(g_codecTable + 4 * index));
}

// The shift rounds down, not toward zero: -1 x 1 gives -1.
std::int64_t ScaledProduct(std::int64_t value, std::int32_t twiddle) {
  return (value * twiddle) >> kTwiddleShift;
}

}  // namespace

BYTE* GetSoundCodecTable() { return g_codecTable; }

void InitSoundCodecTables() { SignedCodes(); }

// Rounds up over block starts, not block lengths: 4064 samples take one block, 4065 take two.
DWORD SoundBlockCount(DWORD dataSize) {
  const DWORD samples = dataSize / 2;
  return (samples + kSoundBlockStep - 1) / kSoundBlockStep;
}

bool DecodeSoundLz(const BYTE* input, DWORD inputLength, BYTE* output, DWORD outputCapacity,
                   DWORD* written) {
  const BYTE* in = input;
  const BYTE* const end = input + inputLength;
  DWORD out = 0;
  DWORD flags = 0;
  int flagBitsLeft = 0;
  bool ok = true;
  while (in < end && out < outputCapacity) {
    if (flagBitsLeft == 0) {
      flags = *in++;
      flagBitsLeft = 8;
      if (in >= end) break;
    }
    const bool literal = (flags & 1) != 0;
    flags >>= 1;
    --flagBitsLeft;
    if (literal) {
      output[out++] = *in++;
      continue;
    }
    GameLzMatch match;
    // Not an error: ok stays true and the caller sees the shortfall in *written.
    if (!ReadGameLzMatch(in, end, &match)) break;  // the input ends inside the token
    if (match.distance == 0 || match.distance > out) {
      ok = false;
      break;
    }
    // Copies byte by byte because a match may overlap its own output: distance 1 and length 5
    // repeat the last byte five times.
    for (DWORD k = 0; k < match.length && out < outputCapacity; ++k, ++out) {
      output[out] = output[out - match.distance];
    }
  }
  *written = out;
  return ok;
}

bool SoundLzCanFill(DWORD dataSize, DWORD packedSize) {
  return static_cast<std::uint64_t>(SoundBlockCount(dataSize)) * kSoundBlockBytes <=
         GameLzMaxOutput(packedSize);
}

void UnpackSoundBlock(const BYTE* d, std::int64_t* cosinePart, std::int64_t* sinePart) {
  const std::int16_t* signedCode = SignedCodes();
  for (DWORD m = 0; m < kSoundCoefficients; ++m) {
    // High bytes alternate between the two parts, and the lower nibbles are shared. With d[0] =
    // 0x12, d[1] = 0xAB, d[4096] = 0x34 and d[6144] = 0x56, c1 is 0x1235 and c2 is 0xAB46.
    const DWORD c1 =
        (static_cast<DWORD>(d[2 * m]) << 8) | (d[4096 + m] & 0xF0) | (d[6144 + m] >> 4);
    const DWORD c2 = (static_cast<DWORD>(d[2 * m + 1]) << 8) | ((d[4096 + m] & 0x0F) << 4) |
                     (d[6144 + m] & 0x0F);
    // One scale serves 256 neighbouring coefficients, so entries 0 to 7 are used.
    const std::int32_t scale = TableValue(m >> 8);
    cosinePart[m] = static_cast<std::int64_t>(signedCode[c1]) * scale;
    sinePart[m] = static_cast<std::int64_t>(signedCode[c2]) * scale;
  }
}

// log2Size may be at most 12: a longer transform would make the first stage's step 0.
void InverseTransform(int log2Size, std::int64_t* re, std::int64_t* im) {
  const DWORD n = 1u << log2Size;
  const DWORD tableTurn = kTwiddleCount - 1;  // the table covers a full turn in 4096 steps
  // Decimation in frequency: twiddles on the difference branch of the first stages (step
  // doubling per stage), none in the last two, bit reversal at the end. The sum branch never
  // meets a twiddle, so the constant term and y[0] come out exact.
  for (DWORD half = n >> 1; half >= 1; half >>= 1) {
    const DWORD step = tableTurn / (2 * half);
    for (DWORD j = 0; j < half; ++j) {
      const DWORD t = j * step;
      const std::int32_t c = TableValue(kTwiddleIndex + 2 * t);
      const std::int32_t s = TableValue(kTwiddleIndex + 2 * t + 1);
      const bool trivial = t == 0;
      for (DWORD k = j; k < n; k += 2 * half) {
        const DWORD l = k + half;
        // Both differences must be taken before the sums overwrite re[k] and im[k].
        const std::int64_t dr = re[k] - re[l];
        const std::int64_t di = im[k] - im[l];
        re[k] += re[l];
        im[k] += im[l];
        if (trivial) {
          re[l] = dr;
          im[l] = di;
        } else {
          // (d) * (cos - i sin): the forward sign, so the real part sums A cos + B sin.
          re[l] = ScaledProduct(dr, c) + ScaledProduct(di, s);
          im[l] = ScaledProduct(di, c) - ScaledProduct(dr, s);
        }
      }
    }
  }
  // j counts in bit-reversed order, carrying from the top bit down: for n = 8 it runs 4, 2, 6, 1.
  // Swapping only when i < j keeps a pair from being swapped back.
  for (DWORD i = 1, j = 0; i < n; ++i) {
    DWORD bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  // Division truncates toward zero, where a shift would round negative values down.
  for (DWORD i = 0; i < n; ++i) re[i] = (re[i] * 16) / 16384;
}

bool DecodeSoundBlocks(BYTE* pcm, const BYTE* coded, DWORD codedLength, DWORD dataSize) {
  const DWORD samples = dataSize / 2;
  const DWORD blocks = SoundBlockCount(dataSize);
  if (codedLength / kSoundBlockBytes < blocks) return false;
  std::vector<std::int64_t> re(kSoundBlockSamples);
  std::vector<std::int64_t> im(kSoundBlockSamples);
  for (DWORD b = 0; b < blocks; ++b) {
    // Unpacking fills only the first 2048 entries, and the transform before left all 4096 changed.
    std::fill(re.begin(), re.end(), 0);
    std::fill(im.begin(), im.end(), 0);
    UnpackSoundBlock(coded + static_cast<std::size_t>(b) * kSoundBlockBytes, re.data(), im.data());
    InverseTransform(kSoundTransformLog2, re.data(), im.data());
    const DWORD start = b * kSoundBlockStep;
    for (DWORD i = 0; i < kSoundBlockSamples && start + i < samples; ++i) {
      BYTE* at = pcm + 2 * static_cast<std::size_t>(start + i);
      std::int64_t v = re[i];
      if (b > 0 && i < kSoundBlockOverlap) {
        // Reads back what the previous block wrote here, so blocks must run in order. At i = 8,
        // previous 1000 and new 200 give (24 x 1000 + 8 x 200) / 32 = 800.
        const std::int64_t previous = static_cast<std::int16_t>(le::Read16(at));
        v = ((kSoundBlockOverlap - i) * previous + i * v) /
            static_cast<std::int64_t>(kSoundBlockOverlap);
      }
      // Without the clamp the 16-bit mask would wrap loud samples: 32768 would become -32768.
      v = std::clamp<std::int64_t>(v, -32768, 32767);
      le::Write16(at, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xFFFF);
    }
  }
  return true;
}

bool DecodeSePcm(BYTE* pcm, const BYTE* packed, DWORD dataSize, DWORD packedSize, BYTE codecParam) {
  InitSoundCodecTables();
  const std::uint64_t capacity =
      static_cast<std::uint64_t>(SoundBlockCount(dataSize)) * kSoundBlockBytes;
  // The first test keeps the casts of capacity to DWORD below from cutting it.
  if (capacity > 0xFFFFFFFFu || !SoundLzCanFill(dataSize, packedSize)) return false;
  std::vector<BYTE> work(static_cast<std::size_t>(capacity));
  DWORD written = 0;
  if (!DecodeSoundLz(packed, packedSize, work.data(), static_cast<DWORD>(capacity), &written)) {
    return false;
  }
  // Passes the bytes really written, not the capacity, so input that ended early fails the block
  // count check.
  return DecodeSoundBlocks(pcm, work.data(), written, dataSize);
}

bool DecodeVoicePcm(BYTE* pcm, const BYTE* inflated, DWORD dataSize, DWORD inflatedLength,
                    BYTE codecParam) {
  InitSoundCodecTables();
  return DecodeSoundBlocks(pcm, inflated, inflatedLength, dataSize);
}
