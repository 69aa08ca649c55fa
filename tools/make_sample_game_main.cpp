// make_sample_game FOLDER [--pictures N] [--music-seconds S]: writes a synthetic installed PC game
// (STARDISC.EXE, pictures, scripts, map files, music, effects and a voice archive) into FOLDER.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/file_bytes.h"
#include "tools/sample_game.h"

int main(int argc, char** argv) {
  kestrel_tools::LetWritesFailPastTheFileSizeLimit();
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: %s FOLDER [--pictures N] [--music-seconds S]\n", argv[0]);
    return 2;
  }
  kestrel_tools::SampleGameOptions options;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--pictures") == 0) {
      options.extraPictures = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--music-seconds") == 0) {
      options.musicSeconds = std::atof(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (!kestrel_tools::BuildSampleGame(argv[1], options)) {
    std::fprintf(stderr, "could not write the sample game into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
