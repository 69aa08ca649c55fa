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

constexpr const char* kUsage =
    "usage: make_movie OUTPUT_BASE [--jmv2] [--size WxH] [--frames N] [--rate FPS]\n"
    "                  [--divisor D] [--quality Q] [--sound ogg|mp3|none]\n"
    "Writes OUTPUT_BASE.jmv (.jmv2 with --jmv2) and its sound track OUTPUT_BASE.ogg or .mp3.\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "make_movie: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kestrel_tools::SampleMovieOptions options;
  std::string base;
  bool optionsEnded = false;  // after "--" every argument is the output base
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      if (!base.empty()) return Usage(("more than one OUTPUT_BASE: " + arg).c_str());
      base = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--jmv2") {
      options.jmv.version2 = true;
      continue;
    }
    const bool takesValue = arg == "--size" || arg == "--frames" || arg == "--rate" ||
                            arg == "--divisor" || arg == "--quality" || arg == "--sound";
    if (!takesValue) return Usage(("unknown option " + arg).c_str());
    if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
    const char* value = argv[++i];
    if (arg == "--size") {
      if (std::sscanf(value, "%dx%d", &options.width, &options.height) != 2 || options.width <= 0 ||
          options.height <= 0) {
        return Usage(("bad value for --size: " + std::string(value)).c_str());
      }
    } else if (arg == "--frames") {
      options.frames = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--rate") {
      options.jmv.frameRate = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--divisor") {
      options.jmv.rateDivisor = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--quality") {
      options.jmv.quality = std::atoi(value);
    } else {
      options.sound = std::strcmp(value, "none") == 0 ? "" : value;
      if (!options.sound.empty() && options.sound != "ogg" && options.sound != "mp3") {
        return Usage(("bad value for --sound: " + std::string(value)).c_str());
      }
    }
  }
  if (base.empty()) return Usage("no OUTPUT_BASE given");
  std::string failure;
  if (!kestrel_tools::WriteSampleMovie(base, options, &failure)) {
    std::fprintf(stderr, "make_movie: could not write %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
