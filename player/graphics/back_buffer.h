// The one screen-sized RGB565 surface in which every frame is composed, in landscape (the
// screen width is the longer side), presented rotated into the portrait-addressed frame buffer.
// It also carries the device's display properties, the stylus mapper and the running movie.
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"
#include "player/system/frame_buffer.h"
#include "player/system/tap_mapper.h"

class CMoviePlayer;
class CSoundMixer;
enum class MovieOpenFailure : std::uint32_t;

class CBackBuffer {
 public:
  // Takes the screen size (GetScreenWidth/GetScreenHeight) and allocates its pixels. When the
  // allocation fails the size reads 0x0 and nothing is ever drawn or presented.
  CBackBuffer();
  ~CBackBuffer();
  CBackBuffer(const CBackBuffer&) = delete;
  CBackBuffer& operator=(const CBackBuffer&) = delete;

  std::uint16_t* GetBits() const { return pixels; }
  std::uint32_t GetWidth() const { return width; }
  std::uint32_t GetHeight() const { return height; }

  // Copies into the portrait frame buffer at `frameBuffer` (from FrameBufferBeginDraw), turned
  // a quarter: landscape (x, y) lands at base + (width-1-x)*yPitch + y*xPitch. With both `dest`
  // (landscape screen rectangle, right and bottom exclusive) and `source` (its top-left in the
  // back buffer) it copies that rectangle, else the whole back buffer. The rectangle must lie
  // inside the screen (the dirty list clips every rectangle); an empty one copies nothing.
  void Present(std::uint32_t unused, void* frameBuffer, const RECT* dest,
               const POINT* source) const;

  // Movies (back_buffer_movie.cpp). PlayMovie plays `folder` + the part of `name` after its last
  // '/' as a .jmv/.jmv2 movie with its sound track on channel 0 of `mixer` (volume 0..100),
  // replacing a movie that still runs; 1 playing, 0 not (lastMovieFailure says why).
  std::uint32_t PlayMovie(const char* folder, const char* name, CSoundMixer* mixer, int volume,
                          std::uint32_t unused, int wholeFile, std::uint32_t smoothing);
  std::uint32_t IsMoviePlaying() const;
  // Stops the movie and its sound; 1 when one was playing.
  std::uint32_t StopMovie();
  // Steps the running movie; 0 when no movie runs or it has just ended (it is then stopped).
  std::uint32_t UpdateMovie();

  GXDisplayProperties displayProperties{};
  CTapMapper tapMapper;
  std::uint16_t* pixels = nullptr;
  CMoviePlayer* movie = nullptr;
  MovieOpenFailure lastMovieFailure{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 16;  // two words nothing reads
  std::uint32_t bitsPerPixelCopy = 16;
};
