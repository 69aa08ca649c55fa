// The MP3 stream over Mirrowen.ovl on arbitrary data: tag skipping, the frame walk, the carry of
// a frame's rest between reads, and looping over data that may hold no decodable frame at all.
#include <cstdint>
#include <vector>

#include "fuzz/decoder_binding.h"
#include "player/sound/mp3_stream.h"

namespace {
// Reads per input: enough to loop a small stream several times, few enough to stay fast.
constexpr int kMaxReads = 48;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::BindDecoderOrDie(&LoadMp3Overlay, &IsMp3Bound, "Mirrowen.ovl");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // The first byte picks looping and the request size (odd sizes too: the mixer asks for
  // halves and doubles of a period); the rest is the sound file.
  const int loop = data[0] & 1;
  const DWORD wanted = 1 + (static_cast<DWORD>(data[0] >> 1) * 331u);
  std::vector<BYTE> file(data + 1, data + size);
  CMp3Stream stream;
  if (stream.OpenMemory(file.empty() ? nullptr : file.data(), static_cast<DWORD>(file.size())) !=
      0) {
    return 0;
  }
  DWORD pcmSize = 0;
  stream.GetPcmSize(&pcmSize);
  std::vector<BYTE> out(wanted + kMp3MaxFramePcmBytes);
  for (int i = 0; i < kMaxReads && !stream.IsFinished(); ++i) {
    DWORD got = stream.Read(out.data(), wanted, loop);
    if (got > wanted) __builtin_trap();
    if (got < wanted && !stream.IsFinished()) __builtin_trap();
  }
  return 0;
}
