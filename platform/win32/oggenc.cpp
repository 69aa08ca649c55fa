/*
 * Encodes a complete buffer of 16-bit PCM into an Ogg Vorbis stream in memory. The three header
 * packets go out first; then the samples pass in chunks through analysis, which yields blocks,
 * then packets, then pages. Finished pages collect in one vector, and only at the end is it copied
 * into the LocalAlloc block the caller receives.
 */
#include "platform/win32/oggenc.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

constexpr int kAnalysisFrames = 1024;
// A fixed stream serial number keeps the output reproducible: the same input always gives the
// same bytes (the data set is expected to be byte-identical between runs).
constexpr int kStreamSerial = 0x4B657374;

void AppendPage(std::vector<BYTE>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

BYTE* GetOggEncodeProcessMemory(float quality, const WAVEFORMATEX* format, const BYTE* pcm,
                                DWORD* size) {
  if (size == nullptr) return nullptr;
  // The byte count is read before it is zeroed, so each failing return leaves a size of 0.
  const DWORD pcmBytes = *size;
  *size = 0;
  if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 ||
      (format->nChannels != 1 && format->nChannels != 2) || format->nSamplesPerSec == 0 ||
      quality < -0.1f || quality > 1.0f || (pcm == nullptr && pcmBytes != 0)) {
    return nullptr;
  }
  const int channels = format->nChannels;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(format->nSamplesPerSec), quality) !=
      0) {
    // Only the info record exists yet, so it alone is cleared.
    vorbis_info_clear(&info);
    return nullptr;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, kStreamSerial);

  std::vector<BYTE> out;
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  // Flushing closes the header pages even when they are not full, because Vorbis requires the
  // audio to begin on a fresh page.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

  // An incomplete last frame is ignored: 10 bytes of stereo make 2 frames.
  const DWORD frames = pcmBytes / (2u * channels);
  DWORD at = 0;
  bool ended = false;
  while (!ended) {
    const int chunk = static_cast<int>(std::min<DWORD>(kAnalysisFrames, frames - at));
    if (chunk == 0) {
      // Writing 0 frames tells libvorbis that the input is over. It then gives out the blocks it
      // still holds and marks the last packet as the end of the stream.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, chunk);
      for (int i = 0; i < chunk; ++i) {
        for (int c = 0; c < channels; ++c) {
          const BYTE* s = pcm + (static_cast<std::size_t>(at + i) * channels + c) * 2;
          buffer[c][i] =
              static_cast<float>(static_cast<std::int16_t>(s[0] | (s[1] << 8))) / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&dsp, chunk);
      at += static_cast<DWORD>(chunk);
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        // A page comes out only once enough packets have gathered, so a packet often yields none;
        // the flush after the loop writes what remains.
        while (ogg_stream_pageout(&stream, &page) != 0) {
          AppendPage(out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // Guarantees that the loop stops after the closing round, even if no page with the end mark
    // came out in it.
    if (chunk == 0) ended = true;
  }
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

  // Cleared in the reverse order of set-up: the block and the analysis state refer to the info
  // record, which must therefore go last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);

  BYTE* result = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, out.size()));
  if (result == nullptr) return nullptr;
  std::memcpy(result, out.data(), out.size());
  *size = static_cast<DWORD>(out.size());
  return result;
}

void GetOggEncodeVer(char* text, int flags) {
  if (text == nullptr) return;
  std::snprintf(text, 256, "ver.1.00 (%s)", vorbis_version_string());
}
