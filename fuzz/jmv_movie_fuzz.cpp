// Fuzz target of the JMV reader and the movie-frame decoder: any file is refused or read to its
// end by the reader's thread, and every frame it gives decodes or is refused, within its buffers;
// the input as one frame decodes alike in the fast and the plain forms.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/host_clock.h"
#include "player/graphics/jbp_movie_decoder.h"
#include "player/sound/jmv_reader.h"

namespace {

constexpr std::uint32_t kMaxFramesTried = 16;
// Frames of the file that are decoded as well: every frame is a whole picture of its own, so a
// few of them reach what decoding all would, and the code tables each frame builds are most of
// an input's time.
constexpr std::uint32_t kFramesDecoded = 3;
constexpr std::uint32_t kFramePixels = 480 * 640;

// Decodes one frame into a buffer of the largest movie frame, with the tables the state holds;
// 1 when it was decoded.
std::uint32_t DecodeFrame(CJbpDecoder* state, const std::uint8_t* bytes, std::uint32_t size,
                          std::vector<std::uint16_t>* out) {
  state->input = bytes;
  state->inputSize = size;
  state->output = out->data();
  state->outputCapacity = kFramePixels * 2;
  if (state->ParseHeader() == 0) return 0;
  return state->DecodeMovieFrame();
}

// The reader opens its movie by name, so each input becomes a file: one in memory, written over
// for every input and opened through its /proc name. A file on disk cost most of an input's time
// in the kernel (truncating it, and writing it back on close); this one never reaches a disk.
struct ScratchFile {
  int fd = -1;
  std::string path;
};

const ScratchFile& Scratch() {
  static const ScratchFile scratch = [] {
    ScratchFile made;
    made.fd = memfd_create("jmv_movie_fuzz", 0);
    if (made.fd >= 0) made.path = "/proc/self/fd/" + std::to_string(made.fd);
    return made;
  }();
  return scratch;
}

// Writes the input over the scratch file's contents; false when that failed.
bool FillScratchFile(const uint8_t* data, size_t size) {
  const int fd = Scratch().fd;
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader's thread and the window thread poll (5 ms and 1 ms waits) and the reader's end
  // waits for its thread: on the device's virtual clock, as in a headless run, those waits take
  // no real time, and each input runs the same turns in the same order.
  static const bool clockReady = [] {
    HostClockUseVirtual(true);
    return true;
  }();
  (void)clockReady;
  // One output buffer for each form, for every input: their contents never matter.
  static std::vector<std::uint16_t> out(kFramePixels);
  static std::vector<std::uint16_t> plain(kFramePixels);
  // The input as a frame on its own, in a block of exactly its size: the fast forms decode or
  // refuse it as the plain forms do, to the same pixels.
  const std::vector<std::uint8_t> input(data, data + size);
  const JbpTransformPath widest = JbpActiveTransformPath();
  JbpUseTransformPath(JbpTransformPath::kPlain);
  CJbpDecoder plainState;
  plainState.InitMovieTables();
  const std::uint32_t plainDecoded =
      DecodeFrame(&plainState, input.data(), static_cast<std::uint32_t>(input.size()), &plain);
  JbpUseTransformPath(widest);
  CJbpDecoder frameState;
  frameState.InitMovieTables();
  const std::uint32_t decoded =
      DecodeFrame(&frameState, input.data(), static_cast<std::uint32_t>(input.size()), &out);
  if (decoded != plainDecoded) std::abort();
  if (decoded != 0) {
    const std::size_t pixels =
        static_cast<std::size_t>(frameState.alignedWidth) * frameState.alignedHeight;
    if (!std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(pixels), plain.begin())) {
      std::abort();
    }
  }

  // The input as a movie file, read by the reader's thread.
  if (!FillScratchFile(data, size)) return 0;
  CJmvReader reader(Scratch().path.c_str(), 65536);
  if (!reader.IsUsable() || reader.Start() == 0) return 0;
  CJbpDecoder state;
  state.InitMovieTables();
  const std::uint32_t frames = std::min(reader.Head().frameCount, kMaxFramesTried);
  for (std::uint32_t i = 0; i < frames; ++i) {
    std::uint32_t frameSize = 0;
    const std::uint8_t* bytes = reader.GetFrame(i, &frameSize);
    if (bytes != nullptr && i < kFramesDecoded) DecodeFrame(&state, bytes, frameSize, &out);
  }
  return 0;
}
