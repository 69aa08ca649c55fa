// The Ogg Vorbis stream over Quendrel.ovl on arbitrary data: page and header parsing in the
// library, the carry of what it delivered beyond a request, and looping over streams that may
// end before giving anything.
#include <cstdint>
#include <vector>

#include "fuzz/decoder_binding.h"
#include "player/sound/ogg_stream.h"

namespace {
constexpr int kMaxReads = 48;
}  // namespace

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
  if (size < 1 || size > (1u << 20)) return 0;
  // The first byte picks looping and the request size; the rest is the sound file.
  const int loop = data[0] & 1;
  const DWORD wanted = 1 + (static_cast<DWORD>(data[0] >> 1) * 331u);
  std::vector<BYTE> file(data + 1, data + size);
  COggStream stream;
  if (stream.OpenMemory(file.data(), static_cast<DWORD>(file.size())) != 0) return 0;
  DWORD pcmSize = 0;
  stream.GetPcmSize(&pcmSize);
  std::vector<BYTE> out(wanted + kOggMaxOverrunBytes);
  for (int i = 0; i < kMaxReads && !stream.IsFinished(); ++i) {
    DWORD got = stream.Read(out.data(), wanted, loop);
    if (got > wanted) __builtin_trap();
    if (got < wanted && !stream.IsFinished()) __builtin_trap();
  }
  return 0;
}
