// The MP3 stream over Mirrowen.ovl on arbitrary data: tag skipping, the frame walk, the carry of
// a frame's rest between reads, and looping over data that may hold no decodable frame at all.
#include <cstdint>

#include "fuzz/sound_stream_fuzzing.h"
#include "player/sound/mp3_stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::BindDecoderOrDie(&LoadMp3Overlay, &IsMp3Bound, "Mirrowen.ovl");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::ReadStreamOfInput<CMp3Stream>(data, size, kMp3MaxFramePcmBytes);
  return 0;
}
