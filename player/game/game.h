// The game part of the application object. (Stand-in: just enough for the shell to run: the
// mode word, the error word and the calls the frame step and the window procedure make. The
// real game object replaces this file.)
#pragma once

#include <cstdint>

#include "player/system/system.h"

// The error word's bits: a picture could not be loaded; an image slot number was out of range.
inline constexpr std::uint32_t kErrorPictureLoad = 1u << 31;
inline constexpr std::uint32_t kErrorImageSlot = 1u << 23;

inline constexpr std::uint32_t MODE_TITLE = 0;
inline constexpr std::uint32_t MODE_SCENARIO = 99;

class CGame : public CSystem {
 public:
  CGame() = default;
  ~CGame() override = default;

  // Runs the current game mode for one frame.
  void DispatchMode();
  // Writes system.dat; returns 1 when written.
  std::uint32_t WriteSystemData();
  // Reads system.dat; returns 1 when read.
  std::uint32_t ReadSystemData();
  // Marks a rectangle given in virtual (800x600) units dirty.
  void InvalidateVirtualRect(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom);
  // 1 when the image slot holds an image.
  std::uint32_t IsImageLoaded(std::int32_t slot) const;

  std::uint32_t errorBits = 0;
  std::uint32_t mode = MODE_TITLE;
  std::uint32_t subState = 0;

  // Stand-in bookkeeping, so that the shell's calls can be seen until the real game exists.
  std::uint32_t dispatchCount = 0;
  std::uint32_t systemDataWrites = 0;
};
