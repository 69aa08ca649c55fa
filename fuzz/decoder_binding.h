// Binds Mirrowen.ovl and Quendrel.ovl for the sound stream fuzz targets. The libraries are shared
// objects the player loads from its own folder; a fuzz target lives in <build>/fuzz and the
// libraries in <build>/player, so the program folder is moved there before binding.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/sound/decoder_library.h"

namespace fuzz_support {

// The build's player folder, found from where this program lies.
inline std::string BuildPlayerFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "player";
  std::string executable(path, static_cast<std::size_t>(length));
  std::string folder = executable.substr(0, executable.find_last_of('/'));
  return folder.substr(0, folder.find_last_of('/')) + "/player";
}

// Binds one library with `load`, checked with `bound`. A target whose library is missing would
// fuzz nothing but the refusal path, so that stops the run.
inline void BindDecoderOrDie(int (*load)(), bool (*bound)(), const char* name) {
  setenv("KESTREL_PROGRAM_DIR", BuildPlayerFolder().c_str(), 1);
  load();
  if (!bound()) {
    std::fprintf(stderr, "%s did not bind from %s (build the kestrel_overlays target)\n", name,
                 BuildPlayerFolder().c_str());
    std::abort();
  }
}

}  // namespace fuzz_support
