// gogo.dll: the MP3 encoder library the converter loads at run time, as a shared object over
// libmp3lame. It exports exactly the entries the converter looks up. One encoding at a time (the
// state is the library's own, as the converter's wrapper expects). Constant bit rate; the output
// sample rate is always the configured one, whatever rate the input has.
#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/gogo.h"

namespace {

constexpr int kFrameSamples = 1152;

struct Encoder {
  bool initialized = false;
  MpgeInputRecord input{};
  MpgeOutputCallback output = nullptr;
  int mode = 1;
  int kbps = 128;
  int outputRate = 0;
  int copyright = 0;
  int crc = 0;
  int original = 1;
  lame_global_flags* lame = nullptr;
  bool inputDone = false;
  std::vector<unsigned char> pcm;
  std::vector<unsigned char> mp3;
};

Encoder g_encoder;

void Reset() {
  if (g_encoder.lame != nullptr) lame_close(g_encoder.lame);
  g_encoder = Encoder{};
}

bool Emit(int bytes) {
  if (bytes < 0) return false;
  if (bytes > 0) g_encoder.output(g_encoder.mp3.data(), static_cast<DWORD>(bytes));
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) MERET MPGE_initializeWork() {
  Reset();
  g_encoder.initialized = true;
  return ME_NOERR;
}

__attribute__((visibility("default"))) MERET MPGE_setConfigure(UINT item, UINT_PTR value,
                                                               UINT_PTR pointer) {
  if (!g_encoder.initialized || g_encoder.lame != nullptr) return ME_NOTCONFIGURED;
  switch (item) {
    case kMpgeInput:
      if (value != kMpgeUserFunction || pointer == 0) return ME_PARAMERROR;
      std::memcpy(&g_encoder.input, reinterpret_cast<const void*>(pointer),
                  sizeof(MpgeInputRecord));
      return ME_NOERR;
    case kMpgeOutput:
      if (value != kMpgeUserFunction || pointer == 0) return ME_PARAMERROR;
      g_encoder.output = reinterpret_cast<MpgeOutputCallback>(pointer);
      return ME_NOERR;
    case kMpgeMode:
      g_encoder.mode = value != 0 ? 1 : 0;
      return ME_NOERR;
    case kMpgeBitRate:
      g_encoder.kbps = static_cast<int>(value);
      return ME_NOERR;
    case kMpgeOutputRate:
      g_encoder.outputRate = static_cast<int>(value);
      return ME_NOERR;
    case kMpgeCopyright:
      g_encoder.copyright = value != 0;
      return ME_NOERR;
    case kMpgeCrc:
      g_encoder.crc = value != 0;
      return ME_NOERR;
    case kMpgeOriginal:
      g_encoder.original = value != 0;
      return ME_NOERR;
    default:
      return ME_PARAMERROR;
  }
}

__attribute__((visibility("default"))) MERET MPGE_getConfigure(UINT item, void* value) {
  if (value == nullptr) return ME_PARAMERROR;
  DWORD v;
  switch (item) {
    case kMpgeMode:
      v = static_cast<DWORD>(g_encoder.mode);
      break;
    case kMpgeBitRate:
      v = static_cast<DWORD>(g_encoder.kbps);
      break;
    case kMpgeOutputRate:
      v = static_cast<DWORD>(g_encoder.outputRate);
      break;
    default:
      return ME_PARAMERROR;
  }
  std::memcpy(value, &v, sizeof v);
  return ME_NOERR;
}

// Checks the configuration and starts the encoder. Non-zero when it cannot encode: no input or
// output, input that is not 16-bit mono or stereo, a bit rate the output rate cannot carry.
__attribute__((visibility("default"))) MERET MPGE_detectConfigure() {
  Encoder& e = g_encoder;
  if (!e.initialized || e.input.callback == nullptr || e.output == nullptr) {
    return ME_NOTCONFIGURED;
  }
  if (e.input.bitsPerSample != 16 || (e.input.channels != 1 && e.input.channels != 2) ||
      e.input.sampleRate == 0) {
    return ME_PARAMERROR;
  }
  if (e.outputRate == 0) e.outputRate = static_cast<int>(e.input.sampleRate);
  if (NearestMp3BitRate(static_cast<DWORD>(e.outputRate), e.kbps) != e.kbps) return ME_PARAMERROR;
  e.lame = lame_init();
  if (e.lame == nullptr) return ME_MOREMEMORY;
  lame_set_num_channels(e.lame, static_cast<int>(e.input.channels));
  lame_set_in_samplerate(e.lame, static_cast<int>(e.input.sampleRate));
  lame_set_out_samplerate(e.lame, e.outputRate);
  lame_set_mode(e.lame, e.mode != 0 && e.input.channels == 2 ? JOINT_STEREO : MONO);
  lame_set_brate(e.lame, e.kbps);
  lame_set_VBR(e.lame, vbr_off);
  lame_set_copyright(e.lame, e.copyright);
  lame_set_error_protection(e.lame, e.crc);
  lame_set_original(e.lame, e.original);
  lame_set_bWriteVbrTag(e.lame, 0);
  if (lame_init_params(e.lame) < 0) {
    lame_close(e.lame);
    e.lame = nullptr;
    return ME_PARAMERROR;
  }
  e.pcm.resize(static_cast<std::size_t>(kFrameSamples) * e.input.channels * 2);
  e.mp3.resize(static_cast<std::size_t>(kFrameSamples) * 5 / 4 + 7200);
  return ME_NOERR;
}

// Encodes one frame's worth of input. ME_NOERR while input remains, ME_EMPTYSTREAM once the input
// callback reports that nothing was left, another value on failure.
__attribute__((visibility("default"))) MERET MPGE_processFrame() {
  Encoder& e = g_encoder;
  if (e.lame == nullptr) return ME_NOTCONFIGURED;
  if (e.inputDone) return ME_EMPTYSTREAM;
  if (e.input.callback(e.pcm.data(), static_cast<DWORD>(e.pcm.size())) != 0) {
    e.inputDone = true;
    return ME_EMPTYSTREAM;
  }
  std::vector<short> samples(e.pcm.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<short>(e.pcm[2 * i] | (e.pcm[2 * i + 1] << 8));
  }
  int bytes;
  if (e.input.channels == 2) {
    bytes = lame_encode_buffer_interleaved(e.lame, samples.data(), kFrameSamples, e.mp3.data(),
                                           static_cast<int>(e.mp3.size()));
  } else {
    bytes = lame_encode_buffer(e.lame, samples.data(), samples.data(), kFrameSamples, e.mp3.data(),
                               static_cast<int>(e.mp3.size()));
  }
  return Emit(bytes) ? ME_NOERR : ME_INTERNALERROR;
}

__attribute__((visibility("default"))) MERET MPGE_closeCoder() {
  Encoder& e = g_encoder;
  if (e.lame == nullptr) return ME_NOTCONFIGURED;
  return Emit(lame_encode_flush(e.lame, e.mp3.data(), static_cast<int>(e.mp3.size())))
             ? ME_NOERR
             : ME_INTERNALERROR;
}

__attribute__((visibility("default"))) MERET MPGE_endCoder() {
  Reset();
  return ME_NOERR;
}

__attribute__((visibility("default"))) MERET MPGE_getUnitStates(DWORD* units) {
  if (units == nullptr) return ME_PARAMERROR;
  *units = 1;
  return ME_NOERR;
}

__attribute__((visibility("default"))) MERET MPGE_getVersion(DWORD* versionCode, char* text) {
  if (versionCode != nullptr) *versionCode = 100;
  if (text != nullptr) {
    std::snprintf(text, 260, "ver.1.00 (LAME %s)", get_lame_version());
  }
  return ME_NOERR;
}

}  // extern "C"
