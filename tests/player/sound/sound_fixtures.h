// Sound fixtures made at test time: tones written as WAV, encoded with the lame and oggenc
// programs, and decoded for reference with the mpg123 and oggdec programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sound_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// `ms` milliseconds of a tone with some noise (so that no two frames are alike), interleaved.
// `gain` scales it (clamped to 16 bits): 2 gives peaks near full scale.
std::vector<std::int16_t> MakeTone(unsigned rate, unsigned channels, unsigned ms, unsigned seed = 1,
                                   double gain = 1.0);
void WriteWav(const std::string& path, unsigned rate, unsigned channels,
              const std::vector<std::int16_t>& samples);

// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command);

// Encodes a tone into `path` with lame at exactly `rate` (lame would otherwise pick its own).
// `options` go to lame as they are (e.g. "-t" for no Info frame, "-V 4" for VBR).
bool EncodeMp3(const std::string& path, unsigned rate, unsigned channels, unsigned ms,
               const std::string& options = "-b 128", unsigned seed = 1);
bool EncodeOgg(const std::string& path, unsigned rate, unsigned channels, unsigned ms,
               unsigned seed = 1, double gain = 1.0);

// What the reference decoders make of a file, as interleaved 16-bit samples.
std::vector<std::int16_t> ReferenceMp3(const std::string& path);
std::vector<std::int16_t> ReferenceOgg(const std::string& path);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Where `needle`'s first `probe` samples after its leading zeros occur in `haystack`, aligned
// to `needle`: the offset in `haystack` of needle[0]; -1 when they do not occur.
long FindAligned(const std::vector<std::int16_t>& haystack, const std::vector<std::int16_t>& needle,
                 std::size_t probe = 256);

// Binds Mirrowen.ovl and Quendrel.ovl from the build's player folder.
void BindDecoders();

}  // namespace sound_test
