// The Ogg Vorbis stream over Quendrel.ovl on arbitrary data: page and header parsing in the
// library, the carry of what it delivered beyond a request, and looping over streams that may
// end before giving anything.
#include <cstdint>

#include "fuzz/sound_stream_fuzzing.h"
#include "player/sound/ogg_stream.h"

// libvorbisfile itself loses a few bytes when ov_open_callbacks refuses some damaged header
// packets (nothing of ours is left to free); only that library's leaks are let through. Weak, so
// that the device's own list wins should this target ever link the file that holds it.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::BindDecoderOrDie(&LoadOggOverlay, &IsOggBound, "Quendrel.ovl");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::ReadStreamOfInput<COggStream>(data, size, kOggMaxOverrunBytes);
  return 0;
}
