// make_movie: writes a generated JMV movie and its sound track.
//   make_movie OUTPUT_BASE [--jmv2] [--size WxH] [--frames N] [--rate FPS] [--divisor D]
//              [--quality Q] [--sound ogg|mp3|none]
// OUTPUT_BASE gets ".jmv" (".jmv2" with --jmv2) and the sound track's extension. The size is
// the landscape picture's; jmv2 frames are stored turned into the portrait orientation.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "player/sound/jmv_reader.h"
#include "tools/file_bytes.h"
#include "tools/sample_movie.h"
#include "tools/tool_command_line.h"

namespace {

constexpr const char* kUsage =
    "usage: make_movie OUTPUT_BASE [--jmv2] [--size WxH] [--frames N] [--rate FPS]\n"
    "                  [--divisor D] [--quality Q] [--sound ogg|mp3|none]\n"
    "Writes OUTPUT_BASE.jmv (.jmv2 with --jmv2) and its sound track OUTPUT_BASE.ogg or .mp3.\n"
    "WxH: each side 1 to 4096 (320x240); N: 1 to 1048576 (30); FPS: 1 to 1000 (15);\n"
    "D: 1 to 1000 (1); Q: the pictures' quality, 1 to 100 (90). A sound track lasts N*D/FPS\n"
    "seconds, at most 3600.\n";

// Every picture is held whole while it is coded; the largest screen the players have is 640x480.
constexpr std::int64_t kMostSide = 4096;
constexpr std::int64_t kMostRate = 1000;
constexpr std::int64_t kMostDivisor = 1000;
// The tone is made whole before it is encoded: an hour of it is about 160 MB.
constexpr std::int64_t kMostSoundSeconds = 3600;

// "WxH" into the options; false when it is not two sides in range.
bool ReadSize(const std::string& text, kestrel_tools::SampleMovieOptions* options) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (!kestrel_tools::ReadWholeNumber(text.substr(0, x), 1, kMostSide, &width) ||
      !kestrel_tools::ReadWholeNumber(text.substr(x + 1), 1, kMostSide, &height)) {
    return false;
  }
  options->width = static_cast<int>(width);
  options->height = static_cast<int>(height);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kestrel_tools::LetWritesFailPastTheFileSizeLimit();
  kestrel_tools::ToolCommandLine line(
      "make_movie", kUsage, {"OUTPUT_BASE"}, 1, {"--jmv2"},
      {"--size", "--frames", "--rate", "--divisor", "--quality", "--sound"});
  line.Read(argc, argv);
  kestrel_tools::SampleMovieOptions options;
  options.jmv.version2 = line.Has("--jmv2");
  if (line.Has("--size") && !ReadSize(line.Value("--size"), &options)) {
    line.Refuse("bad value for --size: " + line.Value("--size") + " (WxH, each side from 1 to " +
                std::to_string(kMostSide) + ")");
  }
  options.frames =
      static_cast<std::uint32_t>(line.Number("--frames", 1, kJmvMaxFrames, options.frames));
  options.jmv.frameRate =
      static_cast<std::uint32_t>(line.Number("--rate", 1, kMostRate, options.jmv.frameRate));
  options.jmv.rateDivisor = static_cast<std::uint32_t>(
      line.Number("--divisor", 1, kMostDivisor, options.jmv.rateDivisor));
  options.jmv.quality = static_cast<int>(line.Number("--quality", 1, 100, options.jmv.quality));
  const std::string sound = line.Choice("--sound", {"ogg", "mp3", "none"}, options.sound);
  options.sound = sound == "none" ? "" : sound;
  const std::int64_t soundSeconds =
      std::int64_t{options.frames} * options.jmv.rateDivisor / options.jmv.frameRate;
  if (!options.sound.empty() && soundSeconds > kMostSoundSeconds) {
    line.Refuse("the sound track would last " + std::to_string(soundSeconds) +
                " seconds (N*D/FPS), more than " + std::to_string(kMostSoundSeconds) +
                "; give --sound none or a shorter movie");
  }
  if (const int exit = line.Finish(); exit >= 0) return exit;

  std::string failure;
  try {
    if (!kestrel_tools::WriteSampleMovie(line.Name(0), options, &failure)) {
      std::fprintf(stderr, "make_movie: could not write %s\n", failure.c_str());
      return 1;
    }
  } catch (const std::bad_alloc&) {
    std::fputs("make_movie: not enough memory to make the movie; nothing was written\n", stderr);
    return 1;
  }
  return 0;
}
