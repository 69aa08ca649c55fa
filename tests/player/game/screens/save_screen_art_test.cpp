// The sample game's save-screen pictures where the screens lay them over one another, headless
// at 640x480: the icon panel hides whatever lies under it, the frames' ribbons lie clear of the
// row's icon and text, and the names under the faces stay inside their frames' lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/game/game_content.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/sprite.h"
#include "screen_test_support.h"

namespace {

using game_test::FromRgb565;
using screen_test::ScreenRun;

// A rectangle in device pixels.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

Box Intersect(const Box& a, const Box& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}

// Where a sprite lands on the screen.
Box OnScreen(const CSprite& sprite) {
  const DrawRecord& r = sprite.record;
  return {r.destX, r.destY, r.sourceRight - r.sourceLeft, r.sourceBottom - r.sourceTop};
}

// A rectangle of a sheet given in 800x600 units.
Box SheetBox(int x, int y, int w, int h) {
  return {ToDeviceX(x), ToDeviceY(y), ToDeviceX(w), ToDeviceY(h)};
}

std::uint32_t SheetPixel(const CImage& image, int x, int y) {
  return FromRgb565(image.GetBits()[y * static_cast<int>(image.width) + x]);
}
int Red(std::uint32_t p) { return static_cast<int>(p >> 16 & 0xFF); }
int Green(std::uint32_t p) { return static_cast<int>(p >> 8 & 0xFF); }
int Blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
// The ribbon's red face; nothing else on the frames' sheet is this red.
bool RibbonRed(std::uint32_t p) {
  return Red(p) >= 0x70 && 2 * Green(p) < Red(p) && 2 * Blue(p) < Red(p);
}

std::vector<std::uint16_t> ScreenPixels(const CGame& game, const Box& box) {
  const CBackBuffer& back = *game.backBuffer;
  std::vector<std::uint16_t> pixels;
  for (int y = box.y; y < box.y + box.h; ++y) {
    for (int x = box.x; x < box.x + box.w; ++x) {
      pixels.push_back(back.GetBits()[y * static_cast<int>(back.GetWidth()) + x]);
    }
  }
  return pixels;
}

const char kOneMessage[] = R"(message_no 1
message "いち"
wait_text
end
)";

class SaveScreenArt : public testing::Test {
 protected:
  // The game at its message, with a save in slot 0 (page 0, row 2) and a quick save (row 0),
  // under a script the scene table knows, so that the rows show a scene title.
  void Start(const char* name) {
    script_ = FirstSceneScript();
    run_ = std::make_unique<ScreenRun>(name,
                                       std::map<std::string, std::string>{{script_, kOneMessage}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript(script_.c_str()));
    ASSERT_GE(run_->FramesUntil([&] {
      return game().mode == MODE_SCRIPT && game().windowShown != 0 && game().framesOnOp > 30;
    }),
              0);
    ASSERT_EQ(game().SaveToSlot(0), 1u);
    ASSERT_EQ(game().QuickSave(), 1u);
  }
  // The quick option's save (`load` false) or load page.
  void OpenPage(bool load) {
    game().EnterQuickOption();
    run_->DoubleTap(660, load ? 148 : 118);
    ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
    run_->Frames(2);
  }
  CGame& game() { return *run_->app; }
  std::string script_;
  std::unique_ptr<ScreenRun> run_;
};

// Everything under the icon choice's panel is taken away: where the panel covers it, the screen
// stays as it was to the last pixel.
TEST_F(SaveScreenArt, TheIconPanelHidesWhatLiesUnderIt) {
  Start("icon-panel");
  OpenPage(false);
  run_->TapFrame(588, 97 + 85 * 2 + 36);  // row 2 highlighted: its picture and story date
  ASSERT_NE(game().sprites[240], nullptr);
  ASSERT_NE(game().sprites[241], nullptr);
  run_->TapFrame(588, 97 + 85 * 2 + 36);
  ASSERT_EQ(game().mode, MODE_SAVE_ICON);
  run_->Frames(2);
  ASSERT_NE(game().sprites[299], nullptr);
  const Box panel = OnScreen(*game().sprites[299]);

  struct Under {
    int slot;
    Box covered;
    std::vector<std::uint16_t> pixels;
  };
  std::vector<Under> under;
  for (int slot = 0; slot < kSpriteSlotCount; ++slot) {
    if ((slot >= 280 && slot <= 299) || game().sprites[slot] == nullptr) continue;
    const Box covered = Intersect(OnScreen(*game().sprites[slot]), panel);
    if (!covered.Empty()) under.push_back({slot, covered, ScreenPixels(game(), covered)});
  }
  // The background with its preview frame, the page counter, both arrows, the highlighted row's
  // picture and its story date all reach under the panel.
  for (int slot : {200, 201, 205, 207, 208, 240, 241}) {
    EXPECT_TRUE(std::any_of(under.begin(), under.end(), [&](const Under& u) {
      return u.slot == slot;
    })) << slot;
  }
  for (const Under& u : under) game().DeleteSprite(u.slot, 1);
  run_->Frames(2);
  for (const Under& u : under) {
    EXPECT_EQ(ScreenPixels(game(), u.covered), u.pixels) << "sprite " << u.slot;
  }
}

// Every look of every frame kind, from the frames' sheet, laid where rows 0 and 1 of the load
// page put their frames: the ribbon (frame kinds 0, 1 and 3) lies inside the frame, away from
// the row's icon and from the text the page drew for the row.
TEST_F(SaveScreenArt, TheFramesRibbonsLieClearOfTheIconAndTheText) {
  Start("ribbons");
  OpenPage(true);
  const CImage* frames = game().images[221];
  const CImage* text = game().images[224];
  ASSERT_NE(frames, nullptr);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->format, kImageRgb565Alpha8);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    ASSERT_NE(game().sprites[255 + row], nullptr);
    ASSERT_NE(game().sprites[220 + row], nullptr) << "the save's icon";
    const Box frame = OnScreen(*game().sprites[255 + row]);
    const Box icon = OnScreen(*game().sprites[220 + row]);
    for (int kind = 0; kind < 4; ++kind) {
      for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << ", look " << look);
        const Box cell = SheetBox(288 * look, 72 * kind + 1, 288, 72);
        int red = 0, inIcon = 0, onText = 0;
        for (int y = 0; y < cell.h; ++y) {
          for (int x = 0; x < cell.w; ++x) {
            if (!RibbonRed(SheetPixel(*frames, cell.x + x, cell.y + y))) continue;
            ++red;
            // The ribbon's white rim too: a pixel around each red one.
            for (int dy = -2; dy <= 2; ++dy) {
              for (int dx = -2; dx <= 2; ++dx) {
                const int sx = frame.x + x + dx, sy = frame.y + y + dy;
                if (icon.Contains(sx, sy)) ++inIcon;
                if (text->GetAlpha()[sy * static_cast<int>(text->width) + sx] != 0) ++onText;
              }
            }
          }
        }
        EXPECT_EQ(red > 30, kind != 2) << "a ribbon on the quick save's and the newest's frames";
        EXPECT_EQ(inIcon, 0);
        EXPECT_EQ(onText, 0);
      }
    }
  }
  // The rows did draw their text: a scene title and a date each.
  int textPixels = 0;
  for (int y = OnScreen(*game().sprites[255]).y; y < OnScreen(*game().sprites[257]).y; ++y) {
    for (int x = 0; x < static_cast<int>(text->width); ++x) {
      textPixels += text->GetAlpha()[y * static_cast<int>(text->width) + x] != 0 ? 1 : 0;
    }
  }
  EXPECT_GT(textPixels, 400);
}

// Each face of the icon choice, in both looks, from the icons' sheet: its frame's bottom line
// runs unbroken (no glyph or shadow of the name crosses it), and the name lies above it, between
// the line and the head.
TEST_F(SaveScreenArt, TheNamesUnderTheFacesStayInsideTheirFrames) {
  Start("face-names");
  OpenPage(false);
  const CImage* icons = game().images[223];
  ASSERT_NE(icons, nullptr);
  // In 800x600 units of a 56-unit face: the frame's line is its rows 53 and 54, straight from 11
  // to 45; the name's band lies from 40 to 51, below the head.
  const int lineLeft = ToDeviceX(11), lineRight = ToDeviceX(45);
  const int bandTop = ToDeviceY(41), bandBottom = ToDeviceY(51);
  for (int look = 0; look < 2; ++look) {
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE(testing::Message() << "icon " << i << ", look " << look);
      const Box cell = SheetBox(56 * i, 313 + 56 * look, 56, 56);
      // Each of the line's device rows: its colour at the start of its straight run, where no
      // name reaches, against the whole run.
      int broken = 0;
      for (int lineY : {ToDeviceY(53), ToDeviceY(54)}) {
        const std::uint32_t plain = SheetPixel(*icons, cell.x + lineLeft, cell.y + lineY);
        for (int x = lineLeft; x < lineRight; ++x) {
          const std::uint32_t p = SheetPixel(*icons, cell.x + x, cell.y + lineY);
          broken += game_test::Near(p, plain, 24) ? 0 : 1;
        }
      }
      EXPECT_EQ(broken, 0) << "the frame's bottom line";
      // The name's ink: what stands out from the face's plain ground, taken at each row's left
      // end inside the frame (the ground is a gradient from top to bottom).
      int ink = 0;
      for (int y = bandTop; y < bandBottom; ++y) {
        const std::uint32_t ground = SheetPixel(*icons, cell.x + ToDeviceX(5), cell.y + y);
        for (int x = ToDeviceX(5); x < ToDeviceX(51); ++x) {
          ink += game_test::Near(SheetPixel(*icons, cell.x + x, cell.y + y), ground, 40) ? 0 : 1;
        }
      }
      EXPECT_GE(ink, 3) << "the name, between the head and the line";
    }
  }
}

}  // namespace
