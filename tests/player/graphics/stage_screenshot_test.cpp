// A small stage run headless on the virtual clock: a background, two characters with alpha
// planes, a fade to a changed stage and a soft rule wipe to a night background. Screenshots of
// the device's screen are written as PNG files at chosen frames (for a person to look at, under
// <build>/screenshots/stage/) and read back with libpng to check their pixels at a few points.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compositor_test_support.h"
#include "platform/ce/device/device.h"
#include "player/graphics/blitters.h"
#include "player/graphics/rule_transition.h"

namespace {

using sprite_testing::AdvanceTo;
using sprite_testing::Stage;
using sprite_testing::UseScreen;

struct Rgb {
  int r, g, b;
};

// RGB565 widened the way a viewer shows it.
Rgb Widen(std::uint16_t p) {
  const int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

std::uint16_t Pack(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Reads an 8-bit RGB PNG with libpng.
bool ReadPng(const std::string& path, std::vector<Rgb>* pixels, int* width, int* height) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_strip_alpha(png);
  png_set_expand(png);
  png_set_strip_16(png);
  png_read_update_info(png, info);
  *width = static_cast<int>(png_get_image_width(png, info));
  *height = static_cast<int>(png_get_image_height(png, info));
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_byte> data(rowBytes * static_cast<std::size_t>(*height));
  std::vector<png_bytep> rows(static_cast<std::size_t>(*height));
  for (int y = 0; y < *height; ++y) rows[static_cast<std::size_t>(y)] = data.data() + rowBytes * y;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  pixels->resize(static_cast<std::size_t>(*width) * *height);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const png_byte* p = rows[static_cast<std::size_t>(y)] + x * 3;
      (*pixels)[static_cast<std::size_t>(y) * *width + x] = {p[0], p[1], p[2]};
    }
  }
  return true;
}

// A day or night sky over a meadow.
std::uint16_t Background(std::uint32_t x, std::uint32_t y, bool night) {
  if (y >= 360)
    return night ? Pack(10, 40 + static_cast<int>(y - 360) / 4, 20)
                 : Pack(40, 160 + static_cast<int>(y - 360) / 3, 60);
  const int lift = static_cast<int>(y) * 120 / 360;
  const int dx = static_cast<int>(x) - 520, dy = static_cast<int>(y) - 90;
  if (dx * dx + dy * dy < 40 * 40) return night ? Pack(230, 230, 200) : Pack(255, 220, 60);
  return night ? Pack(10, 10 + lift / 4, 60 + lift / 2) : Pack(60 + lift, 120 + lift, 250);
}

// A character: a head and a body, opaque inside with a soft edge, transparent elsewhere.
std::uint32_t CharacterAlpha(std::uint32_t x, std::uint32_t y) {
  const int cx = static_cast<int>(x) - 100;
  const int headY = static_cast<int>(y) - 80;
  const int bodyY = static_cast<int>(y) - 270;
  const int head = cx * cx + headY * headY;      // radius 55
  const int body = cx * cx * 4 + bodyY * bodyY;  // a tall ellipse
  const int inside = std::max(55 * 55 - head, (95 * 95 * 4 - body) / 4);
  if (inside <= 0) return 0;
  return inside >= 300 ? 255u : static_cast<std::uint32_t>(inside * 255 / 300);
}

class StageScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseScreen(640, 480);
    HostTestResetDevice(HostPanelKind::kPortrait480x640);
    SetClockFrozen(0);
    folder = std::string(KESTREL_BINARY_DIR) + "/screenshots/stage";
    std::filesystem::create_directories(folder);
  }

  // Writes the screen as a PNG and reads it back.
  std::vector<Rgb> Shot(const std::string& name) {
    const std::string path = folder + "/" + name + ".png";
    EXPECT_TRUE(HostDeviceWritePng(path)) << path;
    std::vector<Rgb> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(ReadPng(path, &pixels, &w, &h)) << path;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    pixels.resize(640 * 480);
    return pixels;
  }

  std::string folder;
};

::testing::AssertionResult Near(const Rgb& got, std::uint16_t expected) {
  const Rgb want = Widen(expected);
  if (std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 &&
      std::abs(got.b - want.b) <= 2) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << got.r << ", " << got.g << ", " << got.b << ") expected (" << want.r << ", "
         << want.g << ", " << want.b << ")";
}

TEST_F(StageScreenshotTest, FadeAndRuleWipeScreenshots) {
  Stage stage;
  const std::uint16_t kCoat = Pack(200, 60, 80);
  const std::uint16_t kDress = Pack(90, 70, 200);
  stage.MakeImage(
      18, 640, 480, false, [](std::uint32_t x, std::uint32_t y) { return Background(x, y, false); },
      [](std::uint32_t, std::uint32_t) { return 0; });
  stage.MakeImage(
      17, 640, 480, false, [](std::uint32_t x, std::uint32_t y) { return Background(x, y, true); },
      [](std::uint32_t, std::uint32_t) { return 0; });
  stage.MakeImage(
      24, 200, 400, true, [&](std::uint32_t, std::uint32_t) { return kCoat; }, CharacterAlpha);
  stage.MakeImage(
      25, 200, 400, true, [&](std::uint32_t, std::uint32_t) { return kDress; }, CharacterAlpha);
  // Characters stand with their feet on the meadow: 250 units wide, 500 high.
  stage.MarkAll();
  stage.MakeSprite(18, 18, 0, 0, 800, 600, 0, 0, 48);
  stage.MakeSprite(24, 24, 0, 0, 250, 500, 100, 100, 40);
  const std::uint32_t base = GetClock();
  stage.Frame();
  std::vector<Rgb> shot = Shot("01_stage");
  EXPECT_TRUE(Near(shot[5 * 640 + 5], Background(5, 5, false)));
  EXPECT_TRUE(Near(shot[(80 + 270) * 640 + 80 + 100], kCoat)) << "the character's body";
  EXPECT_TRUE(Near(shot[(80 + 5) * 640 + 80 + 5], Background(85, 85, false)))
      << "transparent corner of the character's rectangle";

  // Fade: the old stage captured and faded out over the changed one.
  auto* capture = new CImage();
  ASSERT_EQ(capture->CreateFromBackBuffer(*stage.system.backBuffer), 1u);
  stage.system.images[0] = capture;
  CSprite* fading = stage.MakeSprite(0, 0, 0, 0, 800, 600, 0, 0, 0);
  const std::uint32_t fadeStart = GetClock() - base;
  ASSERT_EQ(fading->StartTransition(129, 1000, 0, 0, 0), 1u);
  stage.MakeSprite(25, 25, 0, 0, 250, 500, 450, 100, 40);
  for (std::uint32_t t = 16; t <= 500; t += 16) {
    AdvanceTo(base, fadeStart + t);
    stage.MarkAll();  // the game keeps the whole screen dirty while it fades
    stage.Frame();
  }
  AdvanceTo(base, fadeStart + 500);
  stage.MarkAll();
  stage.Frame();
  shot = Shot("02_fade_half");
  const int dressX = 360 + 100, dressY = 80 + 270;
  EXPECT_TRUE(Near(shot[dressY * 640 + dressX],
                   Blend565(kDress, Background(dressX, dressY, false), 128 >> 2)))
      << "half of the new character through half of the old stage";
  EXPECT_TRUE(Near(shot[5 * 640 + 5], Background(5, 5, false)));
  AdvanceTo(base, fadeStart + 1000);
  stage.MarkAll();
  stage.Frame();
  EXPECT_EQ(stage.system.sprites[0], nullptr);
  delete stage.system.images[0];
  stage.system.images[0] = nullptr;
  shot = Shot("03_after_fade");
  EXPECT_TRUE(Near(shot[dressY * 640 + dressX], kDress));
  EXPECT_TRUE(Near(shot[(80 + 270) * 640 + 180], kCoat));

  // Soft rule wipe from the left edge to the night sky.
  capture = new CImage();
  ASSERT_EQ(capture->CreateFromBackBuffer(*stage.system.backBuffer), 1u);
  stage.system.images[0] = capture;
  CSprite* carrier = stage.MakeSprite(0, 0, 0, 0, 800, 600, 0, 0, 0);
  carrier->record.special = kSpecialRuleCarrier;
  stage.RemoveSprite(24);
  stage.RemoveSprite(25);
  stage.MakeSprite(18, 17, 0, 0, 800, 600, 0, 0, 48);
  auto* rule = new CRuleTransition(640, 480);
  ASSERT_EQ(rule->MakeGradient(1, 1000, kRuleModeSoft), 1u);
  const std::uint32_t wipeStart = GetClock() - base;
  rule->Start();
  stage.system.ruleTransition = rule;
  for (std::uint32_t t = 0; t < 500; t += 16) {
    AdvanceTo(base, wipeStart + t);
    stage.MarkAll();
    stage.Frame();
  }
  AdvanceTo(base, wipeStart + 500);
  stage.MarkAll();
  stage.Frame();
  shot = Shot("04_wipe_half");
  // Level 256 at t = D / 2: the left edge is wholly new; a pixel of rule level r is
  // (256 - r) / 4 sixty-fourths new.
  auto soft = [](std::uint16_t oldPixel, std::uint16_t newPixel, int x) {
    return Blend565(oldPixel, newPixel, static_cast<std::uint32_t>(256 - x * 256 / 640) / 4);
  };
  EXPECT_TRUE(Near(shot[200 * 640 + 2], Background(2, 200, true)));
  EXPECT_TRUE(Near(shot[200 * 640 + 630],
                   soft(Background(630, 200, false), Background(630, 200, true), 630)));
  EXPECT_TRUE(
      Near(shot[dressY * 640 + dressX], soft(kDress, Background(dressX, dressY, true), dressX)))
      << "the old stage's character going";
  AdvanceTo(base, wipeStart + 1000);
  stage.MarkAll();
  stage.Frame();
  EXPECT_EQ(stage.system.ruleTransition, nullptr);
  stage.RemoveSprite(0);
  stage.Frame();
  shot = Shot("05_night");
  EXPECT_TRUE(Near(shot[200 * 640 + 630], Background(630, 200, true)));
  EXPECT_TRUE(Near(shot[dressY * 640 + dressX], Background(dressX, dressY, true)));
}

}  // namespace
