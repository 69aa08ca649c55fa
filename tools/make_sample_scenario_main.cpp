// make_sample_scenario FOLDER: adds the playable scenario to a sample install made by
// make_sample_game (the scripts assembled from tools/sample_game/*.mes, the message window, rule,
// black and weather pictures, and the stage pictures the scripts show). Convert the folder
// afterwards and the player starts the first scene from its title.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/file_bytes.h"
#include "tools/sample_scenario.h"

int main(int argc, char** argv) {
  kestrel_tools::LetWritesFailPastTheFileSizeLimit();
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!kestrel_tools::BuildSampleScenario(argv[1], &error)) {
    std::fprintf(stderr, "could not add the scenario to %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
