// The movie player: one JMV movie full screen, its frames taken from a CJmvReader, decoded by the
// movie decoder and copied straight into screen memory (doubled, optionally smoothed, on a
// screen twice their size), its sound track on mixer channel 0. The frame step asks it on every
// idle turn for the frame that belongs to the current time (pull-based: a frame that cannot be
// read or decoded is skipped and the last good one stays on the screen).
//
// Window thread only; the reader's worker thread only fills the reader's buffers.
#pragma once

#include <cstdint>

#include "platform/ce/gx.h"
#include "player/graphics/jbp_decoder.h"
#include "player/sound/jmv_reader.h"

class CSoundMixer;

inline constexpr int kMovieSoundChannel = 0;
inline constexpr std::uint32_t kMovieReadBufferSize = 65536;

// Why the last Open returned 0 (kNone after a movie opened).
enum class MovieOpenFailure : std::uint32_t {
  kNone = 0,
  kNoFile,         // neither .jmv2 nor .jmv
  kReader,         // the file is damaged or unreadable (CJmvReader::Status says more)
  kNoThread,       // the reader's thread could not be started
  kZeroRate,       // a frame rate of 0 would never move on
  kGeometry,       // the frames do not fit the screen or the player's frame buffer
  kOutOfMemory,
};

// The present step's pixel averages on RGB565: each field the mean of its inputs, the fraction
// dropped.
inline std::uint16_t MovieAvg2(std::uint32_t p, std::uint32_t q) {
  return static_cast<std::uint16_t>((((p & 0xF7DE) + (q & 0xF7DE)) >> 1) | (p & q & 0x0821));
}
inline std::uint16_t MovieAvg4(std::uint32_t p, std::uint32_t q, std::uint32_t r, std::uint32_t s) {
  return static_cast<std::uint16_t>(
      (((p & 0xE79C) + (q & 0xE79C) + (r & 0xE79C) + (s & 0xE79C)) >> 2) | (p & q & r & s & 0x1863));
}

class CMoviePlayer {
 public:
  CMoviePlayer();
  ~CMoviePlayer();
  CMoviePlayer(const CMoviePlayer&) = delete;
  CMoviePlayer& operator=(const CMoviePlayer&) = delete;

  // Opens `path` (its extension replaced by .jmv2, else .jmv), shows frame 0 and starts the
  // sound track (.mp3, else .ogg, beside it) on channel 0 of `mixer` (may be null: no sound).
  // 1 playing, 0 not (MovieOpenFailure says why).
  std::uint32_t Open(const char* path, CSoundMixer* mixer, int volume, std::uint32_t unused,
                     int wholeFile, std::uint32_t smoothingOn);
  // Shows the frame of the current time; 1 while the movie goes on, 0 when it has ended.
  std::uint32_t Update();
  // Decodes one frame's bytes into `frame` (or, in direct mode, into screen memory). 1 when it
  // decoded; 0 for a frame that is damaged or not of the movie's size.
  std::uint32_t DecodeFrame(const std::uint8_t* bytes, std::uint32_t size);
  void ClearScreen();
  void PresentRotated();
  void PresentUpright();

  MovieOpenFailure OpenFailure() const { return openFailure_; }
  CSoundMixer* GetMixer() const { return mixer; }
  // For tests: frames decoded and frames skipped as undecodable.
  std::uint32_t FramesShown() const { return framesShown_; }
  std::uint32_t FramesSkipped() const { return framesSkipped_; }

  CSoundMixer* mixer = nullptr;
  GXDisplayProperties display{};
  CJmvReader* reader = nullptr;
  std::uint32_t frameIndex = 0;
  std::uint32_t startTime = 0;
  std::uint32_t soundClock = 0;
  std::uint32_t smoothing = 0;
  std::uint32_t direct = 0;
  CJbpDecoder decoder;
  std::uint16_t* frame = nullptr;

 private:
  // Whether the frames (at their aligned size) fit `frame`, and the screen as they are shown.
  bool FramesFit() const;
  // Shows the decoded frame by the file's version.
  void Present();
  std::uint32_t FrameIndexNow() const;

  std::uint32_t screenWidth_ = 0;
  std::uint32_t screenHeight_ = 0;
  std::uint32_t frameBytes_ = 0;  // of `frame`
  // In direct mode with a frame buffer whose pointer lasts: the pointer taken at open.
  void* directScreen_ = nullptr;
  MovieOpenFailure openFailure_ = MovieOpenFailure::kNone;
  std::uint32_t framesShown_ = 0;
  std::uint32_t framesSkipped_ = 0;
};
