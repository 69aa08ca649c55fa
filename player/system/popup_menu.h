// The software-drawn popup system menu. (Stand-in: the menu never opens yet; the real menu comes
// later with its tree, drawing and commands.)
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"

struct InputState;

class CPopupMenu {
 public:
  // 1 while the menu is open.
  std::uint32_t IsOpen() const { return open_; }
  // Opens the menu over the game; 1 when it opened.
  std::uint32_t Open(HWND window);
  // Feeds one loop turn of input to the open menu.
  void HandleInput(HWND window, InputState* input);

 private:
  std::uint32_t open_ = 0;
};
