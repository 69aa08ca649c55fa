// gogo.dll through its exported entries (loaded as the converter loads it) and oggenc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/win32/gogo.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/oggenc.h"

namespace {

const std::string kLibraryFolder = std::string(KESTREL_BINARY_DIR) + "/converter";

// Expects the nearest rate in the list for the sample rate, or 0 where there is none. At 22050 Hz,
// 150 gives 144, which is 6 away, rather than 160, which is 10 away. At 48000 Hz, 36 lies midway
// between 32 and 40 and goes to the lower. Requests outside the list end at its nearest limit,
// such as 320 to 160.
TEST(Mp3BitRates, NearestRateTheSampleRateCanCarry) {
  struct Case {
    DWORD rate;
    int asked, carried;
  };
  for (const Case& c :
       {Case{44100, 16, 32}, Case{44100, 8, 32}, Case{44100, 64, 64}, Case{44100, 320, 320},
        Case{22050, 320, 160}, Case{22050, 224, 160}, Case{22050, 8, 8}, Case{22050, 150, 144},
        Case{48000, 36, 32}, Case{11025, 64, 0}}) {
    EXPECT_EQ(NearestMp3BitRate(c.rate, c.asked), c.carried) << c.rate << " " << c.asked;
  }
}

// Globals, because the Input and Output callbacks receive no pointer to state of their own.
std::vector<BYTE> g_pcm;
std::size_t g_delivered = 0;
std::vector<BYTE> g_mp3;

// Returns 0 while it has data and 1 once all is delivered. A short last block is padded with
// silence: with 648 bytes left and 2304 asked for, it copies 648 and zeroes 1656.
int Input(void* buffer, DWORD bytes) {
  if (g_delivered >= g_pcm.size()) return 1;
  const std::size_t n = std::min<std::size_t>(bytes, g_pcm.size() - g_delivered);
  std::memcpy(buffer, g_pcm.data() + g_delivered, n);
  std::memset(static_cast<BYTE*>(buffer) + n, 0, bytes - n);
  g_delivered += n;
  return 0;
}

int Output(const void* bytes, DWORD count) {
  const BYTE* b = static_cast<const BYTE*>(bytes);
  g_mp3.insert(g_mp3.end(), b, b + count);
  return 0;
}

// The cast is unchecked, so Fn has to match the signature of the named entry. A missing entry
// comes back as null.
template <typename Fn>
Fn Entry(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

TEST(GogoLibrary, EncodesAtTheForcedRateAndRefusesWhatItCannotCarry) {
  // Must precede the load, since the bare name is looked up in this folder.
  setenv("KESTREL_PROGRAM_DIR", kLibraryFolder.c_str(), 1);
  HMODULE library = LoadLibraryA("gogo.dll");
  ASSERT_NE(library, nullptr);
  for (const char* name : {"MPGE_initializeWork", "MPGE_setConfigure", "MPGE_getConfigure",
                           "MPGE_detectConfigure", "MPGE_processFrame", "MPGE_closeCoder",
                           "MPGE_endCoder", "MPGE_getUnitStates", "MPGE_getVersion"}) {
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  }
  auto init = Entry<MpgeInitializeWorkFn>(library, "MPGE_initializeWork");
  auto set = Entry<MpgeSetConfigureFn>(library, "MPGE_setConfigure");
  auto detect = Entry<MpgeDetectConfigureFn>(library, "MPGE_detectConfigure");
  auto frame = Entry<MpgeProcessFrameFn>(library, "MPGE_processFrame");
  auto close = Entry<MpgeCloseCoderFn>(library, "MPGE_closeCoder");
  auto end = Entry<MpgeEndCoderFn>(library, "MPGE_endCoder");

  g_pcm.clear();
  // One second of a 440 Hz tone in mono, 88200 bytes. Samples are stored low byte first, so -2,
  // which is 0xFFFE, becomes FE then FF.
  for (int i = 0; i < 44100; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    g_pcm.push_back(static_cast<BYTE>(v));
    g_pcm.push_back(static_cast<BYTE>(static_cast<std::uint16_t>(v) >> 8));
  }
  // Built after g_pcm is filled, because it records the byte count. The encoder is given its
  // address, so it has to outlive the cases below.
  MpgeInputRecord input{Input, static_cast<DWORD>(g_pcm.size()), 16, 44100, 1};
  struct Case {
    DWORD outRate;
    int kbps;
    bool accepted;
    BYTE rateBits;  // the frame header's version and rate bits
  };
  for (const Case& c :
       {Case{22050, 32, true, 0}, Case{44100, 64, true, 0}, Case{44100, 16, false, 0}}) {
    // Rewinds the source and drops the previous case's output; otherwise Input would report the
    // end at once.
    g_delivered = 0;
    g_mp3.clear();
    ASSERT_EQ(init(), ME_NOERR);
    set(kMpgeInput, kMpgeUserFunction, reinterpret_cast<UINT_PTR>(&input));
    set(kMpgeOutput, kMpgeUserFunction, reinterpret_cast<UINT_PTR>(&Output));
    set(kMpgeMode, 0, 0);
    set(kMpgeBitRate, static_cast<UINT_PTR>(c.kbps), 0);
    set(kMpgeOutputRate, c.outRate, 0);
    // The settings are judged together here: 16 kbps is refused at 44100 Hz, where the lowest rate
    // is 32.
    EXPECT_EQ(detect() == ME_NOERR, c.accepted) << c.outRate << " " << c.kbps;
    if (c.accepted) {
      MERET r;
      int frames = 0;
      while ((r = frame()) == ME_NOERR) ++frames;
      EXPECT_EQ(r, ME_EMPTYSTREAM);
      close();
      ASSERT_GT(g_mp3.size(), 4u);
      // MPEG-1 (44.1 kHz) or MPEG-2 (22.05 kHz), as forced, whatever the input's rate.
      const int version = (g_mp3[1] >> 3) & 3;
      // Version bits of 3 mean MPEG-1 and 2 mean MPEG-2.
      EXPECT_EQ(version, c.outRate == 44100 ? 3 : 2);
      EXPECT_EQ((g_mp3[2] >> 2) & 3, 0);  // 44100 or 22050 in its version
    }
    // Pairs with init for refused cases too, so the next case can start afresh.
    end();
  }
  // Out of order: processing before a configuration is refused, not crashed.
  init();
  EXPECT_NE(frame(), ME_NOERR);
  end();
  FreeLibrary(library);
}

TEST(OggEncoderLibrary, StreamsAndRefusals) {
  std::vector<BYTE> pcm(22050 * 2, 0);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 22050;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = 44100;
  // Goes in as the PCM byte count and comes back as the size of the stream.
  DWORD size = static_cast<DWORD>(pcm.size());
  BYTE* ogg = GetOggEncodeProcessMemory(0.0f, &format, pcm.data(), &size);
  ASSERT_NE(ogg, nullptr);
  EXPECT_EQ(std::memcmp(ogg, "OggS", 4), 0);
  EXPECT_GT(size, 100u);
  // The caller owns the returned block and releases it with LocalFree.
  LocalFree(ogg);
  // An empty input still gives a whole (header-only) stream.
  size = 0;
  ogg = GetOggEncodeProcessMemory(0.5f, &format, nullptr, &size);
  ASSERT_NE(ogg, nullptr);
  EXPECT_GT(size, 0u);
  LocalFree(ogg);
  struct Case {
    const char* what;
    float quality;
    WORD bits;
    WORD channels;
  };
  for (const Case& c :
       {Case{"quality too high", 1.5f, 16, 1}, Case{"quality too low", -0.5f, 16, 1},
        Case{"8-bit", 0.0f, 8, 1}, Case{"three channels", 0.0f, 16, 3}}) {
    WAVEFORMATEX bad = format;
    bad.wBitsPerSample = c.bits;
    bad.nChannels = c.channels;
    // Set again on each pass, because a refusal leaves it at 0.
    size = static_cast<DWORD>(pcm.size());
    EXPECT_EQ(GetOggEncodeProcessMemory(c.quality, &bad, pcm.data(), &size), nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
  }
  char version[256];
  GetOggEncodeVer(version, 0);
  EXPECT_NE(std::string(version).find("libVorbis"), std::string::npos) << version;
}

}  // namespace
