/*
 * Inspects encoded audio without using the encoders under test. Two probes read the format from
 * MP3 frame headers or the Vorbis identification header, while the decoder path runs an external
 * program and parses the wave file it writes. The decoded samples can then be passed to the
 * frequency estimate, which counts zero crossings. Failures are reported through the ok flag or a
 * zero result, not by exceptions.
 */
#include "audio_probe.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace audio_probe {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
  // sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bit rates of layer III by version (0 MPEG-1, 1 MPEG-2/2.5) and index.
const int kBitRates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                              {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
// Rows are MPEG-1, MPEG-2 and MPEG-2.5; columns are the header's two-bit rate index.
const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

StreamInfo ProbeMp3(const std::vector<std::uint8_t>& mp3) {
  StreamInfo info;
  std::size_t at = 0;
  bool first = true;
  while (at + 4 <= mp3.size()) {
    const std::uint8_t* h = &mp3[at];
    // A frame starts with 11 set bits. Until the first frame is found the scan moves byte by byte;
    // after it, anything that is no frame ends the stream.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
      if (first) {
        ++at;
        continue;
      }
      break;
    }
    const int versionBits = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layerBits = (h[1] >> 1) & 3;    // 1 layer III
    const int rateIndex = (h[2] >> 2) & 3;
    const int bitIndex = h[2] >> 4;
    if (versionBits == 1 || layerBits != 1 || rateIndex == 3 || bitIndex == 0 || bitIndex == 15) {
      if (first) {
        ++at;
        continue;
      }
      break;
    }
    const bool mpeg1 = versionBits == 3;
    const int rate = kRates[mpeg1 ? 0 : (versionBits == 2 ? 1 : 2)][rateIndex];
    const int kbps = kBitRates[mpeg1 ? 0 : 1][bitIndex];
    const int channels = ((h[3] >> 6) & 3) == 3 ? 1 : 2;
    const int padding = (h[2] >> 1) & 1;
    // The division drops the fraction, as the format requires, and the padding bit adds a byte. At
    // 128 kbit/s and 44100 Hz this gives 417 or 418 bytes.
    const int length = (mpeg1 ? 144 : 72) * kbps * 1000 / rate + padding;
    if (first) {
      info.sampleRate = rate;
      info.channels = channels;
      info.kbps = kbps;
      first = false;
    } else if (rate != info.sampleRate || channels != info.channels) {
      return StreamInfo{};
    } else if (kbps != info.kbps) {
      // Zero marks a varying bit rate and stays, because no accepted frame has a rate of 0.
      info.kbps = 0;
    }
    ++info.frames;
    at += length;
  }
  info.ok = info.frames > 0;
  return info;
}

StreamInfo ProbeOgg(const std::vector<std::uint8_t>& ogg) {
  StreamInfo info;
  if (ogg.size() < 28 + 30 || std::memcmp(ogg.data(), "OggS", 4) != 0) return info;
  for (std::size_t at = 0; at + 30 < ogg.size(); ++at) {
    // Type byte 1 and the name mark the identification header. Four version bytes follow, which
    // puts the channel count at 11, the rate at 12 and the nominal bit rate at 20.
    if (ogg[at] == 1 && std::memcmp(&ogg[at + 1], "vorbis", 6) == 0) {
      info.channels = ogg[at + 11];
      info.sampleRate = static_cast<int>(Le32(&ogg[at + 12]));
      info.kbps = static_cast<int>(Le32(&ogg[at + 20])) / 1000;
      info.ok = true;
      break;
    }
  }
  return info;
}

Pcm DecodeWith(const std::string& program, const std::vector<std::uint8_t>& encoded) {
  Pcm pcm;
  char folder[] = "/tmp/kestrel_probe_XXXXXX";
  if (mkdtemp(folder) == nullptr) return pcm;
  const std::string in = std::string(folder) + (program == "mpg123" ? "/in.mp3" : "/in.ogg");
  const std::string out = std::string(folder) + "/out.wav";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(encoded.data()),
            static_cast<std::streamsize>(encoded.size()));
  }
  const std::string command = program == "mpg123"
                                  ? "mpg123 -q -w " + out + " " + in + " 2>/dev/null"
                                  : "oggdec -Q -o " + out + " " + in + " 2>/dev/null";
  const int status = std::system(command.c_str());
  // The output must be read before the files are deleted, and both files must go before rmdir can
  // succeed.
  const std::vector<std::uint8_t> wave = ReadFileBytes(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(folder);
  if (status != 0 || wave.size() < 12) return pcm;
  std::size_t at = 12;
  while (at + 8 <= wave.size()) {
    const std::uint32_t size = Le32(&wave[at + 4]);
    if (std::memcmp(&wave[at], "fmt ", 4) == 0 && at + 8 + 16 <= wave.size()) {
      pcm.channels = wave[at + 10] | (wave[at + 11] << 8);
      pcm.sampleRate = static_cast<int>(Le32(&wave[at + 12]));
    } else if (std::memcmp(&wave[at], "data", 4) == 0) {
      // The claimed size is limited to the bytes present, so a wrong length in the header cannot
      // cause a read past the end.
      const std::size_t bytes = std::min<std::size_t>(size, wave.size() - at - 8);
      for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        pcm.samples.push_back(
            static_cast<std::int16_t>(wave[at + 8 + i] | (wave[at + 9 + i] << 8)));
      }
      break;
    }
    // Chunks are padded to even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  pcm.ok = pcm.channels > 0 && pcm.sampleRate > 0;
  return pcm;
}

double ToneFrequency(const Pcm& pcm) {
  if (pcm.channels <= 0 || pcm.samples.empty()) return 0;
  const std::size_t frames = pcm.samples.size() / pcm.channels;
  // Skip the encoders' start-up and tail, and count crossings with a little hysteresis.
  const std::size_t begin = frames / 10;
  const std::size_t end = frames - frames / 10;
  int crossings = 0;
  int state = 0;
  std::size_t firstCrossing = 0;
  std::size_t lastCrossing = 0;
  for (std::size_t i = begin; i < end; ++i) {
    // Only the first channel is measured.
    const int s = pcm.samples[i * pcm.channels];
    // Between -500 and 500 the last state holds, so small ripples around zero do not count as
    // crossings.
    const int next = s > 500 ? 1 : (s < -500 ? -1 : state);
    if (state != 0 && next != state) {
      if (crossings == 0) firstCrossing = i;
      lastCrossing = i;
      ++crossings;
    }
    state = next;
  }
  if (crossings < 3) return 0;
  // Two crossings make one cycle, and the first only starts the count. For example, 881 crossings
  // spanning 22050 frames at 22050 Hz are 440 cycles in one second, so 440 Hz. Requiring three
  // crossings also keeps the divisor above zero.
  return (crossings - 1) / 2.0 * pcm.sampleRate / static_cast<double>(lastCrossing - firstCrossing);
}

}  // namespace audio_probe
