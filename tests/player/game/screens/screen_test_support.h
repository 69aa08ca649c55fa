// What the screen tests share on top of the game harness: running the title up to its menu,
// pressing and tapping through one frame, and where a sprite shows which part of its sheet.
#pragma once

#include <gtest/gtest.h>

#include "tests/player/game/game_test_support.h"

namespace screen_test {

using game_test::GameRun;

// A source rectangle in device pixels.
struct Source {
  int x, y, w, h;
  bool operator==(const Source& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
inline std::ostream& operator<<(std::ostream& out, const Source& s) {
  return out << "{" << s.x << ", " << s.y << ", " << s.w << ", " << s.h << "}";
}

// A rectangle of a sheet given in 800x600 units, as a sprite stores it.
inline Source Sheet(int x, int y, int w, int h) {
  return {ToDeviceX(x), ToDeviceY(y), ToDeviceX(w), ToDeviceY(h)};
}

// The source rectangle a sprite shows ({-1...} for an empty slot).
inline Source SourceOf(const CGame& game, int slot) {
  const CSprite* sprite = game.sprites[slot];
  if (sprite == nullptr) return {-1, -1, -1, -1};
  const DrawRecord& r = sprite->record;
  return {r.sourceLeft, r.sourceTop, r.sourceRight - r.sourceLeft, r.sourceBottom - r.sourceTop};
}

// A started player whose title has run to its menu (sub-state 13).
class ScreenRun : public GameRun {
 public:
  explicit ScreenRun(const std::string& name,
                     const std::map<std::string, std::string>& scripts = {{"t", "end\n"}})
      : GameRun(name, scripts) {}

  bool ToTitleMenu() {
    return FramesUntil([&] { return app->mode == MODE_TITLE && app->subState == 13; }, 2000) >= 0;
  }
  // One frame with a key newly pressed.
  void PressFrame(int button) {
    Press(button);
    Frame();
  }
  void TapFrame(int x, int y) {
    Tap(x, y);
    Frame();
  }
  // Tap twice on the same point: highlight, then act.
  void DoubleTap(int x, int y) {
    TapFrame(x, y);
    TapFrame(x, y);
  }
};

}  // namespace screen_test
