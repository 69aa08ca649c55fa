#include "tools/sample_movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "converter/audio_encoder.h"
#include "platform/kernel/heap.h"
#include "tools/file_bytes.h"
#include "tools/game_sound_writer.h"

namespace kestrel_tools {

namespace {

constexpr int kSoundRate = 22050;
constexpr float kOggQuality = 0.2f;
constexpr int kMp3Kbps = 64;

}  // namespace

MoviePicture SampleMoviePicture(int width, int height, std::uint32_t index) {
  MoviePicture p;
  p.width = width;
  p.height = height;
  p.bgr.resize(static_cast<std::size_t>(width) * height * 3);
  const int shift = static_cast<int>(index) * 4;
  // A counter bar along the bottom: the frame number in binary, 16 cells.
  const int barTop = height - std::max(height / 12, 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &p.bgr[(static_cast<std::size_t>(y) * width + x) * 3];
      if (y >= barTop) {
        const int cell = x * 16 / std::max(width, 1);
        const bool on = ((index >> (15 - cell)) & 1) != 0;
        px[0] = px[1] = px[2] = on ? 235 : 20;
        continue;
      }
      px[0] = static_cast<std::uint8_t>(((x + shift) * 255 / std::max(width - 1, 1)) & 0xFF);
      px[1] = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
      px[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x - y + shift) / 23.0));
    }
  }
  return p;
}

std::vector<std::uint8_t> MakeSampleMovie(const SampleMovieOptions& options) {
  std::vector<MoviePicture> pictures;
  pictures.reserve(options.frames);
  for (std::uint32_t i = 0; i < options.frames; ++i) {
    MoviePicture picture = SampleMoviePicture(options.width, options.height, i);
    pictures.push_back(options.jmv.version2 ? TurnToPortrait(picture) : std::move(picture));
  }
  return WriteJmv(pictures, options.jmv);
}

std::vector<std::uint8_t> MakeSampleMovieSound(const SampleMovieOptions& options) {
  if (options.sound.empty()) return {};
  double seconds = options.soundSeconds;
  if (seconds < 0) {
    const double rate = options.jmv.frameRate == 0 ? 1 : options.jmv.frameRate;
    seconds = options.frames / rate * std::max<std::uint32_t>(options.jmv.rateDivisor, 1);
  }
  const GameSound tone = MakeTone(523.25, kSoundRate, 1, seconds);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kSoundRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = kSoundRate * 2;
  DWORD size = static_cast<DWORD>(tone.samples.size() * sizeof(std::int16_t));
  const BYTE* pcm = reinterpret_cast<const BYTE*>(tone.samples.data());
  BYTE* coded = options.sound == "mp3" ? EncodeMp3(&format, kMp3Kbps, pcm, &format, &size)
                                       : EncodeOgg(&format, kOggQuality, pcm, &format, &size);
  if (coded == nullptr) return {};
  std::vector<std::uint8_t> bytes(coded, coded + size);
  LocalFree(coded);
  return bytes;
}

bool WriteSampleMovie(const std::string& base, const SampleMovieOptions& options,
                      std::string* failure) {
  std::string ignored;
  std::string& why = failure != nullptr ? *failure : ignored;
  const std::string moviePath = base + (options.jmv.version2 ? ".jmv2" : ".jmv");
  const std::vector<std::uint8_t> movie = MakeSampleMovie(options);
  if (movie.empty()) {
    why = moviePath + ": the movie could not be made from these options";
    return false;
  }
  std::string cause;
  if (!WriteFileBytes(moviePath, movie, &cause)) {
    why = moviePath + ": " + cause;
    return false;
  }
  if (options.sound.empty()) return true;
  const std::string soundPath = base + "." + options.sound;
  const std::vector<std::uint8_t> sound = MakeSampleMovieSound(options);
  if (sound.empty()) {
    why = soundPath + ": the " + options.sound + " encoder gave no sound track" +
          (options.sound == "mp3" ? " (it needs gogo.dll beside the program)" : "");
    return false;
  }
  if (!WriteFileBytes(soundPath, sound, &cause)) {
    why = soundPath + ": " + cause;
    return false;
  }
  return true;
}

}  // namespace kestrel_tools
