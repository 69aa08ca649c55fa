/*
 * Builds a movie's bytes in memory: a 48-byte head, an index with one record per frame, then the
 * frame data. WriteJmv codes the pictures one by one through CodeJmvFrame and hands the results to
 * WriteJmvFrames, which lays out frames without looking inside them. WriteJmv stores pictures as
 * they come, so a caller wanting portrait frames runs TurnToPortrait first.
 */
#include "tools/jmv_writer.h"

#include "converter/jbp_encoder.h"
#include "tools/file_bytes.h"

namespace kestrel_tools {

namespace {

// Must match the six 4-byte fields that the index loop writes per frame.
constexpr std::uint32_t kRecordSize = 24;

}  // namespace

std::vector<std::uint8_t> WriteJmvFrames(const std::vector<std::vector<std::uint8_t>>& frames,
                                         std::uint32_t width, std::uint32_t height,
                                         const JmvOptions& options) {
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'J', 'M', 'V', static_cast<std::uint8_t>(options.version2 ? '2' : '1')});
  AppendLe(out, 0, 4);
  AppendLe(out, static_cast<std::uint32_t>(frames.size()), 4);
  AppendLe(out, options.frameRate, 4);
  AppendLe(out, options.rateDivisor, 4);
  // Inverted, a width of 320 (0x140) is stored as 0xFFFFFEBF.
  AppendLe(out, options.version2 ? ~width : width, 4);
  AppendLe(out, options.version2 ? ~height : height, 4);
  // The fields so far take 28 bytes; zeros fill the head up to two record lengths, so the index
  // starts at byte 48.
  out.resize(2 * kRecordSize, 0);
  // Counted from the first frame's data, not from the start of the file: frames of 100 and 50
  // bytes get offsets 0 and 100.
  std::uint32_t offset = 0;
  for (std::uint32_t i = 0; i < frames.size(); ++i) {
    AppendLe(out, i, 4);  // not read: the frame's number
    AppendLe(out, static_cast<std::uint32_t>(frames[i].size()), 4);
    AppendLe(out, 0, 4);
    AppendLe(out, 0, 4);
    AppendLe(out, offset, 4);
    AppendLe(out, 0, 4);
    offset += static_cast<std::uint32_t>(frames[i].size());
  }
  // The offsets above assume this same order with no gaps between frames.
  for (const auto& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::vector<std::uint8_t> CodeJmvFrame(const MoviePicture& picture, const JmvOptions& options) {
  const std::vector<BYTE> coded =
      EncodeJbp1(picture.bgr.data(), picture.width, picture.height,
                 static_cast<std::size_t>(picture.width) * 3, options.quality);
  return std::vector<std::uint8_t>(coded.begin(), coded.end());
}

std::vector<std::uint8_t> WriteJmv(const std::vector<MoviePicture>& pictures,
                                   const JmvOptions& options) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (const MoviePicture& picture : pictures) {
    frames.push_back(CodeJmvFrame(picture, options));
    // One picture that cannot be coded gives up the whole movie, so no index with a hole in it is
    // produced.
    if (frames.back().empty()) return {};
  }
  const std::uint32_t width = pictures.empty() ? 0 : static_cast<std::uint32_t>(pictures[0].width);
  const std::uint32_t height =
      pictures.empty() ? 0 : static_cast<std::uint32_t>(pictures[0].height);
  return WriteJmvFrames(frames, width, height, options);
}

// A quarter turn anticlockwise. In a 4x2 landscape, pixel (0, 0) lands in row 3, column 0, and
// pixel (3, 1) in row 0, column 1. The pixel count is unchanged, so the buffer keeps its size.
MoviePicture TurnToPortrait(const MoviePicture& landscape) {
  MoviePicture portrait;
  portrait.width = landscape.height;
  portrait.height = landscape.width;
  portrait.bgr.resize(landscape.bgr.size());
  for (int y = 0; y < landscape.height; ++y) {
    for (int x = 0; x < landscape.width; ++x) {
      const std::size_t from = (static_cast<std::size_t>(y) * landscape.width + x) * 3;
      const std::size_t to =
          (static_cast<std::size_t>(landscape.width - 1 - x) * portrait.width + y) * 3;
      for (int c = 0; c < 3; ++c) portrait.bgr[to + c] = landscape.bgr[from + c];
    }
  }
  return portrait;
}

}  // namespace kestrel_tools
