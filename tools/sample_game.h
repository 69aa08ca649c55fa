// Builder of a small synthetic installed PC game: everything the converter reads, made by the
// authoring writers. Used by the tests, the benchmarks and the demo script.
//
// The install is a table of files (SampleGameFiles) that each know how to make their bytes;
// add an entry there to add a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/voice_dat_writer.h"

namespace kestrel_tools {

struct SampleGameOptions {
  // Extra 800x600 pictures (alternating versions and kinds) beyond the fixed set, for tests and
  // benchmarks of large installs.
  int extraPictures = 0;
  // Length of the music and voices, in seconds.
  double musicSeconds = 1.0;
  double voiceSeconds = 0.5;
};

struct SampleFile {
  std::string path;  // relative, '/' separated
  std::function<std::vector<std::uint8_t>()> make;
};

// The entries of the install's voice archive (voices `seconds` long).
std::vector<VoiceDatEntry> SampleVoiceEntries(double seconds);

// The opening movie of the title ("op_grd"), without its extension: a 2-second 320x240 jmv at
// 15 frames a second with an Ogg sound track. The data set keeps movies in its own folder.
inline constexpr const char* kSampleOpeningMovie = "AdvData/MOVIE/op_grd";
struct SampleMovieOptions;
SampleMovieOptions SampleOpeningMovieOptions();

// The files of the install.
std::vector<SampleFile> SampleGameFiles(const SampleGameOptions& options);

// Writes the install into `folder` (created as needed). Returns false when a file could not be
// written.
bool BuildSampleGame(const std::string& folder, const SampleGameOptions& options = {});

}  // namespace kestrel_tools
