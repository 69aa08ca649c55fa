/* Mirrowen.ovl: the player's MP3 frame decoder, over libmpg123.
 *
 * The player walks the MP3 data itself and hands this library one frame at a time:
 *   __mp3_create(header)      4 header bytes of the first frame -> a handle, or NULL
 *   __mp3_predecode(h, hdr)   0 when the 4 bytes begin a frame of the same stream; the frame's
 *                             length in bytes is then at offset 48 of the handle
 *   __mp3_decode(h, pcm, frame, count)
 *                             sample frames written to pcm (room for 4608 bytes), 16-bit
 *                             interleaved; 0 ends the data
 *   __mp3_destroy(h)          frees the handle
 *   __mp3_getdecver()         a version text
 * The handle begins with fixed 32-bit fields that the player reads: channels at offset 12, the
 * last accepted frame's length at 48, the bit rate (kbit/s) at 60 and the sample rate at 64.
 *
 * Only MPEG audio layer III is accepted, and every frame must keep the first frame's version,
 * sample rate and channel count: the player converts with the format it learnt from the first.
 * Free-format frames (bit-rate index 0) have no length in their header and are refused.
 *
 * mpg123 is fed one frame and asked for its samples at once: MPG123_NO_READAHEAD keeps it from
 * waiting for the next header, MPG123_IGNORE_INFOFRAME makes a Xing/Info first frame an ordinary
 * (silent) frame instead of one that yields nothing. Without both the first frame gives no
 * samples, which the player would take as the end of the stream. */
#include <mpg123.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define MIRROWEN_EXPORT __attribute__((visibility("default")))

enum {
  kFixedWords = 18, /* 72 bytes of fixed fields; pointers follow */
  kChannelsWord = 12 / 4,
  kFrameLengthWord = 48 / 4,
  kBitRateWord = 60 / 4,
  kSampleRateWord = 64 / 4,
  kMaxPcmBytes = 4608,
};

typedef struct {
  uint32_t fixed[kFixedWords];
  mpg123_handle* decoder;
  int version; /* 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 (the header's bits) */
  int mono;
  uint32_t sampleRate;
  /* The last frame gave no samples (cut short or damaged): mpg123 may still hold part of it,
   * which must not be glued to the next frame handed in (after a loop, the first one). */
  int stale;
} MirrowenDecoder;

typedef struct {
  int version;
  int mono;
  uint32_t bitRate;
  uint32_t sampleRate;
  uint32_t frameLength;
} FrameHeader;

/* Layer III bit rates in kbit/s by bit-rate index; index 0 (free format) and 15 are refused. */
static const uint16_t kBitRatesMpeg1[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                            112, 128, 160, 192, 224, 256, 320};
static const uint16_t kBitRatesMpeg2[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                            64, 80, 96, 112, 128, 144, 160};
static const uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},  /* MPEG-2.5 */
    {0, 0, 0},             /* reserved */
    {22050, 24000, 16000}, /* MPEG-2 */
    {44100, 48000, 32000}, /* MPEG-1 */
};

static int ParseHeader(const unsigned char* b, FrameHeader* out) {
  if (b == NULL) return 0;
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return 0;
  int version = (b[1] >> 3) & 3;
  int layer = (b[1] >> 1) & 3;
  int bitRateIndex = b[2] >> 4;
  int rateIndex = (b[2] >> 2) & 3;
  int padding = (b[2] >> 1) & 1;
  int mode = b[3] >> 6;
  if (version == 1 || layer != 1 /* layer III */ || bitRateIndex == 0 || bitRateIndex == 15 ||
      rateIndex == 3 || (b[3] & 3) == 2 /* reserved emphasis */) {
    return 0;
  }
  out->version = version;
  out->mono = mode == 3;
  out->sampleRate = kSampleRates[version][rateIndex];
  out->bitRate = version == 3 ? kBitRatesMpeg1[bitRateIndex] : kBitRatesMpeg2[bitRateIndex];
  uint32_t slots = version == 3 ? 144000u : 72000u;
  out->frameLength = slots * out->bitRate / out->sampleRate + (uint32_t)padding;
  return 1;
}

MIRROWEN_EXPORT void* __mp3_create(const unsigned char* header) {
  FrameHeader h;
  if (!ParseHeader(header, &h)) return NULL;
  MirrowenDecoder* d = (MirrowenDecoder*)calloc(1, sizeof *d);
  if (d == NULL) return NULL;
  int error = MPG123_OK;
  d->decoder = mpg123_new(NULL, &error);
  if (d->decoder == NULL) {
    free(d);
    return NULL;
  }
  mpg123_param(d->decoder, MPG123_ADD_FLAGS,
               MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0);
  mpg123_param(d->decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_format_none(d->decoder);
  mpg123_format(d->decoder, (long)h.sampleRate, h.mono ? MPG123_MONO : MPG123_STEREO,
                MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(d->decoder) != MPG123_OK) {
    mpg123_delete(d->decoder);
    free(d);
    return NULL;
  }
  d->version = h.version;
  d->mono = h.mono;
  d->sampleRate = h.sampleRate;
  d->fixed[kChannelsWord] = h.mono ? 1 : 2;
  d->fixed[kFrameLengthWord] = h.frameLength;
  d->fixed[kBitRateWord] = h.bitRate;
  d->fixed[kSampleRateWord] = h.sampleRate;
  return d;
}

MIRROWEN_EXPORT int __mp3_predecode(void* handle, const unsigned char* header) {
  MirrowenDecoder* d = (MirrowenDecoder*)handle;
  FrameHeader h;
  if (d == NULL || !ParseHeader(header, &h)) return 1;
  if (h.version != d->version || h.sampleRate != d->sampleRate || h.mono != d->mono) return 1;
  d->fixed[kFrameLengthWord] = h.frameLength;
  return 0;
}

MIRROWEN_EXPORT int __mp3_decode(void* handle, short* pcm, const unsigned char* frame, int count) {
  MirrowenDecoder* d = (MirrowenDecoder*)handle;
  if (d == NULL || pcm == NULL || frame == NULL || count <= 0) return 0;
  if (d->stale) {
    mpg123_close(d->decoder);
    if (mpg123_open_feed(d->decoder) != MPG123_OK) return 0;
    d->stale = 0;
  }
  if (mpg123_feed(d->decoder, frame, (size_t)count) != MPG123_OK) return 0;
  size_t written = 0;
  for (;;) {
    off_t frameNumber = 0;
    unsigned char* audio = NULL;
    size_t bytes = 0;
    int result = mpg123_decode_frame(d->decoder, &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) continue;
    if (result != MPG123_OK) break;
    if (bytes > kMaxPcmBytes - written) bytes = kMaxPcmBytes - written;
    memcpy((unsigned char*)pcm + written, audio, bytes);
    written += bytes;
    if (written >= kMaxPcmBytes) break;
  }
  if (written == 0) d->stale = 1;
  size_t frameBytes = d->mono ? 2 : 4;
  return (int)(written / frameBytes);
}

MIRROWEN_EXPORT void __mp3_destroy(void* handle) {
  MirrowenDecoder* d = (MirrowenDecoder*)handle;
  if (d == NULL) return;
  mpg123_delete(d->decoder);
  free(d);
}

MIRROWEN_EXPORT const char* __mp3_getdecver(void) { return "Mirrowen 1.0 (libmpg123)"; }
