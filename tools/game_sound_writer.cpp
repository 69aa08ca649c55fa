/*
 * Turns 16-bit samples into the bytes of the game's sound container. The raw path is a header
 * followed by the samples. The two coded paths send the samples through EncodeSoundBlocks, which
 * transforms overlapping windows, quantises the spectrum to 16-bit codes and has PackSoundBlock
 * split those into byte planes. The result is compressed, and CodedHeader puts the header and the
 * packed size in front. Effect and voice share the same block bytes and differ in the compressor
 * and in the codec flags they refuse.
 */
#include "tools/game_sound_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include "tools/file_bytes.h"
#include "tools/lz_ring_encoder.h"

namespace kestrel_tools {

namespace {

constexpr int kBlockSamples = 4096;
// 32 less than the block length, so neighbouring blocks share 32 samples.
constexpr int kBlockStep = 4064;
// Half the transform length: the spectrum of real input mirrors itself in the upper half, so those
// bins add nothing.
constexpr int kCoefficients = 2048;
constexpr int kBlockBytes = 8192;
// One quantiser step per 256 coefficients, picked by k >> 8; higher frequencies get coarser steps.
constexpr int kBandScales[8] = {2048, 2048, 2048, 4096, 4096, 4096, 8192, 16384};

// In-place radix-2 forward transform without scaling; the length must be a power of two.
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // j counts with its bits reversed: for n = 8 it runs 0, 4, 2, 6, 1, 5, 3, 7. Testing i < j swaps
  // a pair once instead of swapping it back later.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const double pi = std::acos(-1.0);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

std::vector<std::uint8_t> CodedHeader(const GameSound& sound, std::uint8_t codecFlag,
                                      const std::vector<std::uint8_t>& packed) {
  // The header keeps the size of the uncompressed samples in bytes; the compressed size follows as
  // a separate field.
  std::vector<std::uint8_t> out =
      GamePcmHeaderBytes(static_cast<std::uint32_t>(sound.samples.size() * 2), codecFlag, 0,
                         sound.channels, sound.sampleRate);
  AppendLe(out, static_cast<std::uint32_t>(packed.size()), 4);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

}  // namespace

GameSound MakeTone(double frequency, int sampleRate, int channels, double seconds,
                   double amplitude) {
  GameSound sound;
  sound.channels = channels;
  sound.sampleRate = sampleRate;
  // The cast drops a partial frame: 0.0001 s at 22050 Hz is 2.205, so 2 frames.
  const int frames = static_cast<int>(seconds * sampleRate);
  const double pi = std::acos(-1.0);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2.0 * pi * frequency * i / sampleRate)));
    for (int c = 0; c < channels; ++c) sound.samples.push_back(v);
  }
  return sound;
}

std::vector<std::uint8_t> GamePcmHeaderBytes(std::uint32_t dataSize, std::uint8_t codecFlag,
                                             std::uint8_t codecParam, int channels,
                                             int sampleRate) {
  std::vector<std::uint8_t> out = {'P', 'C', 'M', ' '};
  AppendLe(out, dataSize, 4);
  out.push_back(codecFlag);
  out.push_back(codecParam);
  AppendLe(out, 0, 4);
  AppendLe(out, static_cast<std::uint32_t>(channels), 2);
  AppendLe(out, static_cast<std::uint32_t>(sampleRate), 4);
  AppendLe(out, 0, 4);
  AppendLe(out, 0, 4);
  return out;
}

std::vector<std::uint8_t> WriteGamePcmRaw(const GameSound& sound) {
  std::vector<std::uint8_t> out = GamePcmHeaderBytes(
      static_cast<std::uint32_t>(sound.samples.size() * 2), 0, 0, sound.channels, sound.sampleRate);
  // Going through uint16_t keeps the two's-complement bits, so -1 becomes 0xFFFF.
  for (std::int16_t s : sound.samples) AppendLe(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

std::uint16_t SignedToCode(int value) {
  // Keeps the code within 16 bits: -32767 gives 65534, while -32768 would give 65536 and wrap to
  // 0.
  value = std::clamp(value, -32767, 32767);
  if (value > 0) return static_cast<std::uint16_t>(2 * value - 1);
  return static_cast<std::uint16_t>(-2 * value);
}

// Both vectors need 2048 entries. High bytes come first, interleaved, then a plane of bits 7-4 and
// a plane of bits 3-0, cosine in the upper nibble. With c1 = 0x1234 and c2 = 0xABCD at m = 0,
// bytes 0 and 1 are 12 AB, byte 4096 is 3C and byte 6144 is 4D.
std::vector<std::uint8_t> PackSoundBlock(const std::vector<std::uint16_t>& c1,
                                         const std::vector<std::uint16_t>& c2) {
  std::vector<std::uint8_t> d(kBlockBytes, 0);
  for (int m = 0; m < kCoefficients; ++m) {
    d[2 * m] = static_cast<std::uint8_t>(c1[m] >> 8);
    d[2 * m + 1] = static_cast<std::uint8_t>(c2[m] >> 8);
    d[4096 + m] = static_cast<std::uint8_t>((c1[m] & 0xF0) | ((c2[m] >> 4) & 0x0F));
    d[6144 + m] = static_cast<std::uint8_t>(((c1[m] & 0x0F) << 4) | (c2[m] & 0x0F));
  }
  return d;
}

std::vector<std::uint8_t> EncodeSoundBlocks(const std::vector<std::int16_t>& samples) {
  const std::size_t count = samples.size();
  // Rounds up: 4064 samples make one block, 4065 make two, and none make none.
  const std::size_t blocks = (count + kBlockStep - 1) / kBlockStep;
  std::vector<std::uint8_t> out;
  out.reserve(blocks * kBlockBytes);
  std::vector<std::complex<double>> spectrum(kBlockSamples);
  std::vector<std::uint16_t> c1(kCoefficients);
  std::vector<std::uint16_t> c2(kCoefficients);
  for (std::size_t b = 0; b < blocks; ++b) {
    for (int n = 0; n < kBlockSamples; ++n) {
      const std::size_t at = b * kBlockStep + n;
      // Samples past the end count as silence. Assigning a real value also clears the imaginary
      // part left by the previous block's transform.
      spectrum[n] = at < count ? samples[at] : 0.0;
    }
    Fft(spectrum);
    // y[n] = sum (A cos + B sin) / 1024 reproduces x[n] = (1/N) sum X e^{+i...} with
    // A = 1024 * 2 Re X / N and B = -1024 * 2 Im X / N (half that for the constant term).
    for (int k = 0; k < kCoefficients; ++k) {
      // A constant signal of 100 gives X[0] = 409600, times 0.25 is 102400, divided by 2048 is 50,
      // which is stored as code 99.
      const double weight = (k == 0 ? 1024.0 : 2048.0) / kBlockSamples;
      const double a = spectrum[k].real() * weight;
      const double s = -spectrum[k].imag() * weight;
      const double scale = kBandScales[k >> 8];
      c1[k] = SignedToCode(static_cast<int>(std::lround(a / scale)));
      // The sine of the constant term is zero at every sample, so its code is fixed at 0.
      c2[k] = SignedToCode(k == 0 ? 0 : static_cast<int>(std::lround(s / scale)));
    }
    std::vector<std::uint8_t> block = PackSoundBlock(c1, c2);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

std::vector<std::uint8_t> WriteGamePcmEffect(const GameSound& sound, std::uint8_t codecFlag) {
  // Flag 0 is what WriteGamePcmRaw writes for uncoded samples, so a coded body must not carry it.
  if (codecFlag == 0 || codecFlag == 2) throw std::invalid_argument("effect codec flag");
  return CodedHeader(sound, codecFlag, EncodeRingLz(EncodeSoundBlocks(sound.samples)));
}

std::vector<std::uint8_t> WriteGamePcmVoice(const GameSound& sound, std::uint8_t codecFlag) {
  if (codecFlag == 0) throw std::invalid_argument("voice codec flag");
  const std::vector<std::uint8_t> blocks = EncodeSoundBlocks(sound.samples);
  // compressBound gives the worst-case length; compress2 replaces size with the real one, and the
  // buffer is cut to that afterwards.
  uLongf size = compressBound(static_cast<uLong>(blocks.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, blocks.data(), static_cast<uLong>(blocks.size()), 6) !=
      Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  packed.resize(size);
  return CodedHeader(sound, codecFlag, packed);
}

}  // namespace kestrel_tools
