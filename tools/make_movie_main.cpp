// make_movie: writes a generated JMV movie and its sound track.
//   make_movie OUTPUT_BASE [--jmv2] [--size WxH] [--frames N] [--rate FPS] [--divisor D]
//              [--quality Q] [--sound ogg|mp3|none]
// OUTPUT_BASE gets ".jmv" (".jmv2" with --jmv2) and the sound track's extension. The size is
// the landscape picture's; jmv2 frames are stored turned into the portrait orientation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/sample_movie.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: make_movie OUTPUT_BASE [--jmv2] [--size WxH] [--frames N] [--rate FPS]\n"
               "                  [--divisor D] [--quality Q] [--sound ogg|mp3|none]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  kestrel_tools::SampleMovieOptions options;
  const std::string base = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--jmv2") {
      options.jmv.version2 = true;
      continue;
    }
    if (value == nullptr) return Usage();
    ++i;
    if (arg == "--size") {
      if (std::sscanf(value, "%dx%d", &options.width, &options.height) != 2 ||
          options.width <= 0 || options.height <= 0) {
        return Usage();
      }
    } else if (arg == "--frames") {
      options.frames = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--rate") {
      options.jmv.frameRate = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--divisor") {
      options.jmv.rateDivisor = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--quality") {
      options.jmv.quality = std::atoi(value);
    } else if (arg == "--sound") {
      options.sound = std::strcmp(value, "none") == 0 ? "" : value;
      if (!options.sound.empty() && options.sound != "ogg" && options.sound != "mp3") {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  if (!kestrel_tools::WriteSampleMovie(base, options)) {
    std::fprintf(stderr, "make_movie: could not write %s\n", base.c_str());
    return 1;
  }
  return 0;
}
