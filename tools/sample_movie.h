// A generated movie with its sound track: moving colour bands and a counter bar in every frame,
// and a tone, for the sample game's opening movie and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/jmv_writer.h"

namespace kestrel_tools {

struct SampleMovieOptions {
  int width = 320;  // of the landscape picture; jmv2 frames are stored turned
  int height = 240;
  std::uint32_t frames = 30;
  JmvOptions jmv;
  // Sound track: "ogg", "mp3" (through gogo.dll beside the program) or "" for none; its length
  // is the movie's (frames / frame rate, times the divisor).
  std::string sound = "ogg";
  double soundSeconds = -1;  // < 0: the movie's length
};

// Frame `index` of the generated movie (landscape).
MoviePicture SampleMoviePicture(int width, int height, std::uint32_t index);

// The movie file's bytes; empty on failure.
std::vector<std::uint8_t> MakeSampleMovie(const SampleMovieOptions& options);
// The sound track's bytes (Ogg Vorbis or MP3); empty on failure or without sound.
std::vector<std::uint8_t> MakeSampleMovieSound(const SampleMovieOptions& options);

// Writes `base` + ".jmv" (".jmv2" for version 2) and the sound track `base` + ".ogg"/".mp3".
// On failure `failure` (when given) names the file and why ("x.jmv: folder missing").
bool WriteSampleMovie(const std::string& base, const SampleMovieOptions& options,
                      std::string* failure = nullptr);

}  // namespace kestrel_tools
