// The movie player on the headless handheld (virtual clock, captured sound): what reaches the
// screen, which frame is shown when, how a movie ends, and which movies are refused.
#include "player/sound/movie_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "platform/kernel/heap.h"
#include "platform/kernel/host_clock.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/jbp_movie_decoder.h"
#include "player/sound/decoder_library.h"
#include "player/sound/sound_mixer.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"
#include "player/system/game_clock.h"
#include "tests/player/sound/sound_fixtures.h"
#include "tools/sample_movie.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_tools::SampleMovieOptions;

std::string DeviceFolder(const std::string& host) {
  std::string path = host;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path + "\\";
}

class MoviePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { UsePanel(HostPanelKind::kPortrait480x640, 640, 480); }
  void TearDown() override {
    movie_.reset();
    if (mixer_ != nullptr) {
      AudioSetPacing(AudioPacing::kImmediate);
      mixer_.reset();
      AudioSetPacing(AudioPacing::kDeviceClock);
      if (HostClockIsVirtual()) HostClockUseVirtual(false);
      EXPECT_TRUE(AudioWaitClosedDevices());
    }
    AudioSelectSink("");
    FreeMp3Overlay();
    FreeOggOverlay();
  }

  void UsePanel(HostPanelKind panel, std::uint32_t width, std::uint32_t height) {
    HostTestResetDevice(panel);
    SetScreenWidth(width);
    SetScreenHeight(height);
  }
  void OpenMixer() {
    sound_test::BindDecoders();
    AudioSelectSink("capture");
    AudioClearCaptured();
    AudioSetPacing(AudioPacing::kDeviceClock);
    mixer_ = std::make_unique<CSoundMixer>();
    ASSERT_EQ(mixer_->Open(44100), 44100u);
  }
  // Writes the generated movie as `name` (.jmv or .jmv2 and its sound track) and returns the
  // device path of the movie without extension.
  std::string Movie(const std::string& name, const SampleMovieOptions& options) {
    EXPECT_TRUE(kestrel_tools::WriteSampleMovie(files_.File(name), options));
    return DeviceFolder(files_.path()) + name;
  }
  std::uint32_t Open(const std::string& path, std::uint32_t smoothing = 0) {
    movie_ = std::make_unique<CMoviePlayer>();
    return movie_->Open((path + ".jmv").c_str(), mixer_.get(), 100, 0, 1, smoothing);
  }
  std::vector<std::uint16_t> Screen() {
    std::vector<std::uint16_t> pixels;
    int w = 0, h = 0;
    HostTestReadScreen(&pixels, &w, &h);
    EXPECT_EQ(static_cast<std::uint32_t>(w), GetScreenWidth());
    return pixels;
  }
  // Frame `index` of a generated movie as the movie decoder makes it.
  std::vector<std::uint16_t> Decoded(const SampleMovieOptions& options, std::uint32_t index,
                                     std::uint32_t* stride) {
    kestrel_tools::MoviePicture picture =
        kestrel_tools::SampleMoviePicture(options.width, options.height, index);
    if (options.jmv.version2) picture = kestrel_tools::TurnToPortrait(picture);
    SampleMovieOptions one = options;
    const Bytes file = kestrel_tools::WriteJmv({picture}, options.jmv);
    const std::uint32_t frameSize = file[52] | (file[53] << 8) | (file[54] << 16);
    CJbpDecoder decoder;
    decoder.InitMovieTables();
    decoder.input = file.data() + 72;
    decoder.inputSize = frameSize;
    EXPECT_EQ(decoder.ParseHeader(), 1u);
    EXPECT_EQ(decoder.DecodeMovieFrame(), 1u);
    *stride = decoder.alignedWidth;
    std::vector<std::uint16_t> pixels(decoder.output, decoder.output + decoder.outputSize / 2);
    LocalFree(decoder.output);
    return pixels;
  }

  sound_test::TempFolder files_;
  std::unique_ptr<CSoundMixer> mixer_;
  std::unique_ptr<CMoviePlayer> movie_;
};

SampleMovieOptions Options(int width, int height, std::uint32_t frames, std::uint32_t rate,
                           const char* sound = "") {
  SampleMovieOptions options;
  options.width = width;
  options.height = height;
  options.frames = frames;
  options.jmv.frameRate = rate;
  options.sound = sound;
  return options;
}

// A 320x240 jmv fills the 640x480 screen doubled from (0, 0); a 240x180 one is centred in a
// black border.
TEST_F(MoviePlayerTest, SmallMoviesAreDoubledAndCentred) {
  struct Case {
    int width, height;
    int left, top;
  };
  for (const Case& c : {Case{320, 240, 0, 0}, Case{240, 180, 80, 60}}) {
    const SampleMovieOptions options = Options(c.width, c.height, 3, 15);
    ASSERT_EQ(Open(Movie("m", options)), 1u);
    EXPECT_EQ(movie_->direct, 0u);
    std::uint32_t stride = 0;
    const std::vector<std::uint16_t> frame = Decoded(options, 0, &stride);
    const std::vector<std::uint16_t> screen = Screen();
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const int u = (x - c.left) / 2, v = (y - c.top) / 2;
        const bool inside = x >= c.left && y >= c.top && u < c.width && v < c.height;
        const std::uint16_t expected = inside ? frame[v * stride + u] : 0;
        ASSERT_EQ(screen[y * 640 + x], expected) << c.width << ": " << x << "," << y;
      }
    }
  }
}

TEST_F(MoviePlayerTest, PixelAverages) {
  struct Case {
    std::uint16_t p, q, r, s;
    std::uint16_t avg2, avg4;
  };
  const Case cases[] = {
      // Each field the sum of its inputs with their low bits dropped, halved or quartered; the
      // low bits come back only where every input has them.
      {0xF800, 0x0000, 0xF800, 0x0000, 0x7800, 0x7000},
      {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {0x0821, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000},  // half a lowest step is dropped
      {0x0821, 0x0821, 0x0821, 0x0821, 0x0821, 0x0821},
      {0x07E0, 0x0020, 0x001F, 0x0001, 0x03E0, 0x01E7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MovieAvg2(c.p, c.q), c.avg2) << std::hex << c.p << " " << c.q;
    EXPECT_EQ(MovieAvg4(c.p, c.q, c.r, c.s), c.avg4) << std::hex << c.p;
  }
}

// Smoothing while doubling: 0xF800 beside 0x0000 gives 0xF800, 0x7800 on the first screen row;
// the last column repeats, the last row copies.
TEST_F(MoviePlayerTest, SmoothingAveragesNeighboursWhileDoubling) {
  const SampleMovieOptions options = Options(320, 240, 1, 15);
  for (bool version2 : {false, true}) {
    SampleMovieOptions o = options;
    o.jmv.version2 = version2;
    ASSERT_EQ(Open(Movie("s", o), 1), 1u);
    const std::uint32_t fw = movie_->reader->Head().frameWidth;
    const std::uint32_t fh = movie_->reader->Head().frameHeight;
    std::fill(movie_->frame, movie_->frame + fw * fh, 0x001F);
    movie_->frame[0] = 0xF800;
    movie_->frame[1] = 0x0000;
    if (version2) {
      movie_->PresentUpright();
    } else {
      movie_->PresentRotated();
    }
    // Where frame pixel (u, v) doubled lands: jmv frames are landscape, jmv2 frames portrait
    // (frame row v is the panel's row, turned back to landscape column 639 - v).
    auto at = [&](int u2, int v2) {
      const std::vector<std::uint16_t> screen = Screen();
      return version2 ? screen[u2 * 640 + (639 - v2)] : screen[v2 * 640 + u2];
    };
    EXPECT_EQ(at(0, 0), 0xF800) << version2;
    EXPECT_EQ(at(1, 0), 0x7800) << version2;
    EXPECT_EQ(at(2, 0), 0x0000) << version2;
    EXPECT_EQ(at(0, 1), MovieAvg2(0xF800, 0x001F)) << version2;
    EXPECT_EQ(at(1, 1), MovieAvg4(0xF800, 0x0000, 0x001F, 0x001F)) << version2;
    EXPECT_EQ(at(2 * fw - 1, 0), 0x001F) << version2;
    EXPECT_EQ(at(0, 2 * fh - 1), 0x001F) << version2;
  }
}

// Every doubled pixel of random frames against the rule, pixel by pixel: (u, v) gives a,
// avg2(a, b), avg2(a, c) and avg4(a, b, c, d) with b right of a, c below it and d below b; the
// last column repeats a across, the last row copies a. Widths that are not a multiple of four
// leave a pair of columns or one column past the whole-word steps.
TEST_F(MoviePlayerTest, SmoothDoublingFollowsTheRuleOnEveryPixel) {
  std::mt19937 rng(3122);
  for (int width : {320, 318, 316}) {
    for (bool version2 : {false, true}) {
      SampleMovieOptions o = Options(width, 240, 1, 15);
      o.jmv.version2 = version2;
      ASSERT_EQ(Open(Movie("r" + std::to_string(width), o), 1), 1u);
      const std::uint32_t fw = movie_->reader->Head().frameWidth;
      const std::uint32_t fh = movie_->reader->Head().frameHeight;
      const std::uint32_t stride = (fw + 15) & ~15u;
      for (std::uint32_t i = 0; i < stride * fh; ++i) {
        movie_->frame[i] = static_cast<std::uint16_t>(rng());
      }
      if (version2) {
        movie_->PresentUpright();
      } else {
        movie_->PresentRotated();
      }
      const std::vector<std::uint16_t> screen = Screen();
      // A landscape frame is centred on the screen; a portrait one starts at the panel's origin.
      const std::uint32_t left = version2 ? 0 : 320 - fw, top = version2 ? 0 : 240 - fh;
      auto at = [&](std::uint32_t u2, std::uint32_t v2) {
        return version2 ? screen[u2 * 640 + (639 - v2)]
                        : screen[(top + v2) * 640 + left + u2];
      };
      auto px = [&](std::uint32_t u, std::uint32_t v) { return movie_->frame[v * stride + u]; };
      for (std::uint32_t v = 0; v < fh; ++v) {
        for (std::uint32_t u = 0; u < fw; ++u) {
          const std::uint16_t a = px(u, v);
          std::uint16_t p10 = a, p01 = a, p11 = a;
          if (v + 1 < fh) {
            const std::uint16_t c = px(u, v + 1);
            p01 = MovieAvg2(a, c);
            p11 = p01;
            if (u + 1 < fw) {
              p10 = MovieAvg2(a, px(u + 1, v));
              p11 = MovieAvg4(a, px(u + 1, v), c, px(u + 1, v + 1));
            }
          }
          const std::uint16_t expected[4] = {a, p10, p01, p11};
          const std::uint16_t got[4] = {at(2 * u, 2 * v), at(2 * u + 1, 2 * v),
                                        at(2 * u, 2 * v + 1), at(2 * u + 1, 2 * v + 1)};
          for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(got[k], expected[k]) << width << " " << version2 << " at " << u << ","
                                           << v << " pixel " << k;
          }
        }
      }
    }
  }
}

// The frame follows the sound: a 30 fps movie with divisor 1 shows frame 45 at 1.5 s of sound,
// with divisor 2 frame 22. The sound track is what is heard meanwhile.
TEST_F(MoviePlayerTest, TheFrameFollowsTheSoundPosition) {
  OpenMixer();
  for (std::uint32_t divisor : {1u, 2u}) {
    SampleMovieOptions options = Options(160, 120, 100, 30, "ogg");
    options.jmv.rateDivisor = divisor;
    options.soundSeconds = 4;
    AudioClearCaptured();
    ASSERT_EQ(Open(Movie("f" + std::to_string(divisor), options)), 1u);
    EXPECT_EQ(movie_->soundClock, 1u);
    int position = -1;
    for (int guard = 0; guard < 5000 && position < 1500; ++guard) {
      ASSERT_EQ(movie_->Update(), 1u);
      position = mixer_->GetPositionMs(kMovieSoundChannel);
    }
    ASSERT_GE(position, 1500);
    ASSERT_LT(position, 1500 + 33);
    ASSERT_EQ(movie_->Update(), 1u);
    EXPECT_EQ(movie_->frameIndex, divisor == 1 ? 45u : 22u);
    const std::vector<std::int16_t> heard = AudioCaptured();
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](std::int16_t s) { return s > 2000; }));
    movie_.reset();
    mixer_->Stop(kMovieSoundChannel);
  }
}

// Without a sound file a movie of 100 frames at 20 per second ends after 5 s of the clock.
TEST_F(MoviePlayerTest, WithoutSoundTheClockEndsTheMovie) {
  ASSERT_EQ(Open(Movie("c", Options(64, 48, 100, 20))), 1u);
  EXPECT_EQ(movie_->soundClock, 0u);
  const std::uint32_t start = GetClock();
  std::uint32_t shown = 0, last = 0;
  while (movie_->Update() == 1) {
    if (movie_->frameIndex != last) ++shown;
    last = movie_->frameIndex;
    ASSERT_LT(GetClock() - start, 6000u);
  }
  EXPECT_EQ(GetClock() - start, 5000u);
  EXPECT_EQ(last, 99u);
  EXPECT_GE(shown, 90u);
  EXPECT_EQ(movie_->FramesSkipped(), 0u);
}

// The end through the back buffer: Update's 0 stops channel 0 and deletes the player; the BGM
// channel is free again.
TEST_F(MoviePlayerTest, TheEndFreesChannelZeroAndThePlayer) {
  OpenMixer();
  SampleMovieOptions options = Options(64, 48, 10, 20, "ogg");
  options.soundSeconds = 0.3;  // the sound ends before the frames: it ends the movie
  Movie("e", options);
  CBackBuffer backBuffer;
  ASSERT_EQ(backBuffer.PlayMovie(DeviceFolder(files_.path()).c_str(), "movies/e.dat",
                                 mixer_.get(), 80, 0, 1, 0),
            1u);
  EXPECT_EQ(backBuffer.IsMoviePlaying(), 1u);
  EXPECT_NE(mixer_->GetChannel(kMovieSoundChannel), nullptr);
  const std::uint32_t start = GetClock();
  while (backBuffer.UpdateMovie() == 1) ASSERT_LT(GetClock() - start, 5000u);
  EXPECT_EQ(backBuffer.IsMoviePlaying(), 0u);
  EXPECT_EQ(mixer_->GetChannel(kMovieSoundChannel), nullptr);
  EXPECT_EQ(backBuffer.UpdateMovie(), 0u);
}

// Direct mode exactly for jmv2 frames that fill the portrait panel with pitches 2 and twice the
// frame width; everything else goes through the player's frame buffer.
TEST_F(MoviePlayerTest, DirectModeOnlyForFramesThatFillThePanel) {
  struct Case {
    HostPanelKind panel;
    int width, height;  // landscape picture
    bool version2;
    std::uint32_t direct;
  };
  const Case cases[] = {
      {HostPanelKind::kPortrait480x640, 640, 480, true, 1},
      {HostPanelKind::kPortrait480x640, 320, 240, true, 0},
      {HostPanelKind::kLandscape640x480, 640, 480, true, 0},
  };
  for (const Case& c : cases) {
    UsePanel(c.panel, 640, 480);
    SampleMovieOptions options = Options(c.width, c.height, 2, 15);
    options.jmv.version2 = c.version2;
    ASSERT_EQ(Open(Movie("d", options)), 1u) << c.width;
    EXPECT_EQ(movie_->direct, c.direct) << c.width;
    // Either way the picture on the screen is the frame, upright as the user holds the device.
    std::uint32_t stride = 0;
    const std::vector<std::uint16_t> frame = Decoded(options, 0, &stride);
    const std::vector<std::uint16_t> screen = Screen();
    if (c.width == 640) {
      // Portrait frame pixel (u, v) is landscape (639 - v, u).
      for (int y = 0; y < 480; y += 7) {
        for (int x = 0; x < 640; x += 5) {
          ASSERT_EQ(screen[y * 640 + x], frame[(639 - x) * stride + y]) << x << "," << y;
        }
      }
    }
    movie_.reset();
  }
}

// Movies whose frames do not fit the screen or the player's frame buffer, damaged movies and a
// frame rate of 0 are refused; nothing is left playing.
TEST_F(MoviePlayerTest, MoviesThatCannotPlayAreRefused) {
  struct Case {
    const char* name;
    std::uint32_t screenWidth, screenHeight;
    HostPanelKind panel;
    int width, height;
    std::uint32_t rate;
    bool version2;
    MovieOpenFailure why;
  };
  const Case cases[] = {
      {"640 movie on the 320x240 build", 320, 240, HostPanelKind::kPortrait240x320, 640, 480, 15,
       false, MovieOpenFailure::kGeometry},
      {"too big to double", 640, 480, HostPanelKind::kPortrait480x640, 336, 240, 15, false,
       MovieOpenFailure::kGeometry},
      {"jmv2 too big to double", 640, 480, HostPanelKind::kPortrait480x640, 336, 240, 15, true,
       MovieOpenFailure::kGeometry},
      {"rate 0", 640, 480, HostPanelKind::kPortrait480x640, 64, 48, 0, false,
       MovieOpenFailure::kZeroRate},
      {"plays", 320, 240, HostPanelKind::kPortrait240x320, 320, 240, 15, false,
       MovieOpenFailure::kNone},
  };
  int number = 0;
  for (const Case& c : cases) {
    UsePanel(c.panel, c.screenWidth, c.screenHeight);
    SampleMovieOptions options = Options(c.width, c.height, 2, c.rate);
    options.jmv.version2 = c.version2;
    EXPECT_EQ(Open(Movie("r" + std::to_string(number++), options)), c.why == MovieOpenFailure::kNone ? 1u : 0u) << c.name;
    EXPECT_EQ(movie_->OpenFailure(), c.why) << c.name;
    movie_.reset();
  }
  sound_test::WriteBytes(files_.File("bad.jmv"), Bytes(30, 1));
  EXPECT_EQ(Open(DeviceFolder(files_.path()) + "bad"), 0u);
  EXPECT_EQ(movie_->OpenFailure(), MovieOpenFailure::kReader);
  EXPECT_EQ(Open(DeviceFolder(files_.path()) + "none"), 0u);
  EXPECT_EQ(movie_->OpenFailure(), MovieOpenFailure::kNoFile);
}

// A frame the decoder cannot decode is skipped: the one before stays on the screen and the movie
// goes on to its end.
TEST_F(MoviePlayerTest, UndecodableFramesAreSkipped) {
  const SampleMovieOptions options = Options(64, 48, 6, 10);
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t i = 0; i < options.frames; ++i) {
    const Bytes one = kestrel_tools::WriteJmv({kestrel_tools::SampleMoviePicture(64, 48, i)},
                                              options.jmv);
    frames.emplace_back(one.begin() + 72, one.end());
  }
  frames[2].resize(60);                     // cut in its tables
  frames[4][16] = 0;                        // width 64 -> 0x4000: not the movie's size
  frames[4][17] = 0x40;
  sound_test::WriteBytes(files_.File("k.jmv"),
                         kestrel_tools::WriteJmvFrames(frames, 64, 48, options.jmv));
  ASSERT_EQ(Open(DeviceFolder(files_.path()) + "k"), 1u);
  const std::uint32_t start = GetClock();
  while (movie_->Update() == 1) ASSERT_LT(GetClock() - start, 2000u);
  EXPECT_EQ(movie_->FramesSkipped(), 2u);
  EXPECT_EQ(movie_->FramesShown(), 4u);
}

}  // namespace
