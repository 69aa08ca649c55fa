// What the two sound stream fuzz targets share: binding their decoder library and reading a
// stream made of the input. The libraries are shared objects the player loads from its own
// folder; a fuzz target lives in <build>/fuzz and the libraries in <build>/player, so the program
// folder is moved there before binding.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Reads per input: enough to loop a small stream several times, few enough to stay fast.
inline constexpr int kMaxReads = 48;

// The first input byte picks looping and the request size (odd sizes too: the mixer asks for
// halves and doubles of a period); the rest is the sound file, opened in memory with `Stream`
// and read as the mixer reads it, into a buffer with `overrunBytes` of room past the request.
template <typename Stream>
void ReadStreamOfInput(const std::uint8_t* data, std::size_t size, DWORD overrunBytes) {
  if (size < 1 || size > (1u << 20)) return;
  const int loop = data[0] & 1;
  const DWORD wanted = 1 + (static_cast<DWORD>(data[0] >> 1) * 331u);
  std::vector<BYTE> file(data + 1, data + size);
  Stream stream;
  if (stream.OpenMemory(file.empty() ? nullptr : file.data(), static_cast<DWORD>(file.size())) !=
      0) {
    return;
  }
  DWORD pcmSize = 0;
  stream.GetPcmSize(&pcmSize);
  std::vector<BYTE> out(wanted + overrunBytes);
  for (int i = 0; i < kMaxReads && !stream.IsFinished(); ++i) {
    DWORD got = stream.Read(out.data(), wanted, loop);
    // More than asked, or a short read that does not end the stream, breaks the mixer.
    if (got > wanted) __builtin_trap();
    if (got < wanted && !stream.IsFinished()) __builtin_trap();
  }
}

}  // namespace fuzz_support
