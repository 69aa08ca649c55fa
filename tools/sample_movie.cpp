#include "tools/sample_movie.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
constexpr std::uint64_t kMostMovieBytes = 0xFFFF0000u;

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
  // Each picture is coded as soon as it is made: a long movie holds its coded frames, never all
  // of its pictures at once.
  std::vector<std::vector<std::uint8_t>> frames;
  frames.reserve(options.frames);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t coded = 0;
  for (std::uint32_t i = 0; i < options.frames; ++i) {
    MoviePicture picture = SampleMoviePicture(options.width, options.height, i);
    if (options.jmv.version2) picture = TurnToPortrait(picture);
    width = static_cast<std::uint32_t>(picture.width);
    height = static_cast<std::uint32_t>(picture.height);
    frames.push_back(CodeJmvFrame(picture, options.jmv));
    if (frames.back().empty()) return {};
    // The index holds 32-bit offsets.
    coded += frames.back().size();
    if (coded > kMostMovieBytes) return {};
  }
  return WriteJmvFrames(frames, width, height, options.jmv);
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
  const std::string soundPath = base + "." + options.sound;
  // Both files are made before either is written: a movie that cannot be made or a track the
  // encoder does not give leaves no file behind.
  const std::vector<std::uint8_t> movie = MakeSampleMovie(options);
  if (movie.empty()) {
    why = moviePath + ": the movie could not be made from these options";
    return false;
  }
  std::vector<std::uint8_t> sound;
  if (!options.sound.empty()) {
    sound = MakeSampleMovieSound(options);
    if (sound.empty()) {
      why = soundPath + ": the " + options.sound + " encoder gave no sound track" +
            (options.sound == "mp3" ? " (it needs gogo.dll beside the program)" : "");
      return false;
    }
  }
  // The track first: a movie is never left without it. When the movie then fails, a track this
  // run made goes too; one that stood there before has been replaced and stays.
  std::string cause;
  const bool newTrack = !options.sound.empty() && NothingAt(soundPath);
  if (!options.sound.empty() && !WriteFileBytes(soundPath, sound, &cause)) {
    why = soundPath + ": " + cause;
    return false;
  }
  if (!WriteFileBytes(moviePath, movie, &cause)) {
    why = moviePath + ": " + cause;
    if (newTrack) RemoveFileThisRunMade(soundPath);
    return false;
  }
  return true;
}

}  // namespace kestrel_tools
