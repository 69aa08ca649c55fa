/*
 * Turns synthetic tones into MP3 and Ogg files and fetches the samples that separate reference
 * programs decode from them, so tests can compare output sample for sample. Encoding writes a
 * temporary WAV beside the target, runs a command-line encoder on it and deletes it; decoding goes
 * through a raw sample file in the same way. Failures surface as false or an empty vector, so
 * callers have to check before comparing.
 */
#include "tests/player/sound/sound_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "player/sound/decoder_library.h"

namespace sound_test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel_sound_XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  char* made = mkdtemp(buffer.data());
  path_ = made ? made : "";
}

TempFolder::~TempFolder() {
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// The result depends on the arguments alone, so equal calls give equal samples. A partial frame is
// dropped: 250 ms at 22050 Hz gives 5512 frames, not 5512.5.
std::vector<std::int16_t> MakeTone(unsigned rate, unsigned channels, unsigned ms, unsigned seed,
                                   double gain) {
  std::size_t frames = static_cast<std::size_t>(rate) * ms / 1000;
  std::vector<std::int16_t> samples(frames * channels);
  std::uint32_t noise = seed * 2654435761u;
  for (std::size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      double t = static_cast<double>(i) / rate;
      // With seed 1 the first channel hums at 350 Hz and the second at 460 Hz, under a sweep that
      // climbs from 1250 Hz to 2500 Hz in the first second. The top 12 noise bits add -2048 to
      // 2047, so the sum stays within about 15048 before gain.
      double value = 9000 * std::sin(2 * M_PI * (330 + 110 * c + 20 * seed) * t) +
                     4000 * std::sin(2 * M_PI * 1250 * t * (1 + 0.5 * t)) +
                     static_cast<int>(noise >> 20) - 2048;
      // Clamping has to come before the cast, because converting an out-of-range double to a
      // 16-bit integer is undefined.
      samples[i * channels + c] =
          static_cast<std::int16_t>(std::clamp(value * gain, -32768.0, 32767.0));
    }
  }
  return samples;
}

namespace {
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Expects little-endian samples; an odd last byte is dropped, and an unreadable file gives no
// samples.
std::vector<std::int16_t> ReadRaw(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// Keeps spaces and shell characters in a path literal; the text itself must not contain a single
// quote.
std::string Quote(const std::string& text) { return "'" + text + "'"; }
}  // namespace

void WriteWav(const std::string& path, unsigned rate, unsigned channels,
              const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own eight bytes: 36 covers the rest of the 44-byte header.
  PutU32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint16_t>(channels));
  PutU32(out, rate);
  // Bytes per second: 44100 Hz stereo gives 176400.
  PutU32(out, rate * channels * 2);
  PutU16(out, static_cast<std::uint16_t>(channels * 2));
  PutU16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutU32(out, dataBytes);
  for (std::int16_t s : samples) PutU16(out, static_cast<std::uint16_t>(s));
  WriteBytes(path, out);
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool EncodeMp3(const std::string& path, unsigned rate, unsigned channels, unsigned ms,
               const std::string& options, unsigned seed) {
  std::string wav = path + ".wav";
  WriteWav(wav, rate, channels, MakeTone(rate, channels, ms, seed));
  char khz[16];
  // lame takes its rate in kHz, so 22050 becomes "22.05" and 44100 becomes "44.1".
  std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
  // The options stay unquoted so that the shell splits them into separate arguments.
  bool ok = Run("lame --quiet --resample " + std::string(khz) + " -m " +
                (channels == 1 ? "m" : "j") + " " + options + " " + Quote(wav) + " " + Quote(path));
  std::remove(wav.c_str());
  return ok;
}

bool EncodeOgg(const std::string& path, unsigned rate, unsigned channels, unsigned ms,
               unsigned seed, double gain) {
  std::string wav = path + ".wav";
  WriteWav(wav, rate, channels, MakeTone(rate, channels, ms, seed, gain));
  bool ok =
      Run("oggenc -Q --resample " + std::to_string(rate) + " -o " + Quote(path) + " " + Quote(wav));
  std::remove(wav.c_str());
  return ok;
}

std::vector<std::int16_t> ReferenceMp3(const std::string& path) {
  std::string raw = path + ".ref.raw";
  // Without --no-gapless, mpg123 could trim encoder delay and padding, and the reference would
  // lack samples that a plain decoder outputs.
  if (!Run("mpg123 --no-gapless -q -e s16 -s " + Quote(path) + " > " + Quote(raw) +
           " 2>/dev/null")) {
    return {};
  }
  std::vector<std::int16_t> samples = ReadRaw(raw);
  std::remove(raw.c_str());
  return samples;
}

std::vector<std::int16_t> ReferenceOgg(const std::string& path) {
  std::string raw = path + ".ref.raw";
  // Raw output has no header, which ReadRaw would otherwise take for samples.
  if (!Run("oggdec -Q -R -o " + Quote(raw) + " " + Quote(path))) return {};
  std::vector<std::int16_t> samples = ReadRaw(raw);
  std::remove(raw.c_str());
  return samples;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

long FindAligned(const std::vector<std::int16_t>& haystack, const std::vector<std::int16_t>& needle,
                 std::size_t probe) {
  // Leading zeros would match any silence ahead of the sound, so the search starts at the first
  // nonzero sample.
  std::size_t first = 0;
  while (first < needle.size() && needle[first] == 0) ++first;
  if (first + probe > needle.size()) return -1;
  for (std::size_t at = 0; at + probe <= haystack.size(); ++at) {
    if (std::equal(needle.begin() + static_cast<long>(first),
                   needle.begin() + static_cast<long>(first + probe),
                   haystack.begin() + static_cast<long>(at))) {
      // Steps back over the skipped zeros: a match at 50 after 10 zeros gives 40. Just the probe
      // is compared, so callers check the remaining samples themselves.
      return static_cast<long>(at) - static_cast<long>(first);
    }
  }
  return -1;
}

void BindDecoders() {
  // The final 1 replaces a value already in the environment. Success is not reported here; the
  // test fixture checks that both libraries are bound afterwards.
  setenv("KESTREL_PROGRAM_DIR", KESTREL_BINARY_DIR "/player", 1);
  LoadMp3Overlay();
  LoadOggOverlay();
}

}  // namespace sound_test
