// The stage as the dirty rectangles draw it, frame by frame, against the same frame drawn whole:
// an event picture that has the background composited onto it, an event picture smaller than
// the screen panned over it with weather falling, and text over such a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "converter/picture_conversion.h"
#include "game_test_support.h"
#include "player/graphics/image.h"
#include "player/graphics/region_list.h"
#include "tools/crx_writer.h"
#include "whole_redraw.h"

namespace {

using game_test::Bytes;
using game_test::GameRun;
using kestrel_tools::CrxPicture;

// A picture of `width` x `height` units whose every pixel differs from its neighbours, so that
// a pixel left from an earlier frame shows; with `alpha` a 32-bit one whose alpha runs from
// half to fully opaque.
CrxPicture Pattern(int width, int height, bool alpha, int seed) {
  CrxPicture p;
  p.width = width;
  p.height = height;
  p.kind = alpha ? CrxPicture::Kind::kRgba32 : CrxPicture::Kind::kRgb24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.pixels.push_back(static_cast<std::uint8_t>(x * 3 + seed));
      p.pixels.push_back(static_cast<std::uint8_t>(y * 5 + x));
      p.pixels.push_back(static_cast<std::uint8_t>(255 - y * 2 + seed * 7));
      if (alpha) p.pixels.push_back(static_cast<std::uint8_t>(128 + (x + y) % 128));
    }
  }
  return p;
}

// Adds `picture` to the data sets written from now on as "AdvData\GRP\<name>".
void AddPicture(const std::string& name, const CrxPicture& picture) {
  const Bytes crx = kestrel_tools::WriteCrxV2(picture);
  const std::string file = name.substr(name.rfind('\\') + 1) + ".crx";
  Bytes rbp = ConvertCrxPicture(crx.data(), static_cast<DWORD>(crx.size()), file.c_str(), 80, 1);
  ASSERT_FALSE(rbp.empty()) << name;
  game_test::ExtraPictures().emplace_back("AdvData\\GRP\\" + name + ".rbp", std::move(rbp));
}

class StageRedraw : public testing::Test {
 protected:
  void SetUp() override {
    game_test::ExtraPictures().clear();
    AddPicture("face_a", Pattern(400, 300, true, 1));
    // 400 x 300 pixels on the 640 x 480 screen.
    AddPicture("bg\\ev_small", Pattern(500, 375, false, 2));
  }
  void TearDown() override {
    run_.reset();
    game_test::ExtraPictures().clear();
  }
  void Start(const std::string& source) {
    run_ = std::make_unique<GameRun>("stage-redraw",
                                     std::map<std::string, std::string>{{"t", source}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
    // The harness enters the script straight from the title: its first frame draws everything.
    RECT whole{0, 0, static_cast<LONG>(game().backBuffer->GetWidth()),
               static_cast<LONG>(game().backBuffer->GetHeight())};
    game().regions->AddRect(&whole, 1);
  }
  // Runs frames until the script has ended and `after` more; each frame must equal its whole
  // redraw. `each` is called after every frame. The number of frames run.
  int RunComparing(
      int after, const std::function<void()>& each = [] {}, int limit = 1500) {
    int frames = 0;
    int left = after;
    while (frames < limit && left > 0) {
      run_->Frame();
      ++frames;
      each();
      const std::string difference = game_test::DifferenceFromWholeRedraw(game());
      if (!difference.empty()) {
        ADD_FAILURE() << "frame " << frames << ": " << difference;
        return frames;
      }
      if (game().bytecode[game().pc] == 0) --left;  // at the script's end
    }
    EXPECT_LT(frames, limit) << "the script did not end";
    return frames;
  }
  CGame& game() { return *run_->app; }
  std::unique_ptr<GameRun> run_;
};

TEST_F(StageRedraw, TheBackgroundCompositedOntoTheEventPictureIsShownAtOnce) {
  Start(R"(event_picture "bg\\room"
background face_a
wait 3
stage_rect 200 200 100 60
calc 0 1 1 0
stage_offset 200 150
wait 3
end
)");
  bool composited = false;
  RunComparing(20, [&] {
    if (composited || game().GetVariable(1) != 1) return;
    // The frame that ran stage_offset shows the block.
    composited = true;
    const CImage& event = *game().images[28];
    const std::uint32_t width = game().backBuffer->GetWidth();
    EXPECT_EQ(game().backBuffer->GetBits()[170 * width + 170],
              event.GetBits()[170 * event.width + 170]);
  });
  EXPECT_TRUE(composited);
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(StageRedraw, ASmallEventPictureMovedUnderWeatherLeavesNoTrail) {
  Start(R"(event_picture "bg\\ev_small"
weather 5 4
wait 4
move_event 300 250 0
move_event -250 -150 0
move_event 420 -100 0
move_event 100 100 1
wait 3
weather 0 0
wait 1
end
)");
  int mostParticles = 0;
  bool moved = false;
  RunComparing(20, [&] {
    int particles = 0;
    for (int slot = 400; slot < 464; ++slot) particles += game().sprites[slot] != nullptr ? 1 : 0;
    mostParticles = std::max(mostParticles, particles);
    moved = moved || game().eventPicture.x < 0;
  });
  EXPECT_GE(mostParticles, 5);
  EXPECT_TRUE(moved);
  EXPECT_EQ(game().eventPicture.x, 100);
}

TEST_F(StageRedraw, NewTextOverASmallEventPictureShowsNoEarlierGlyphs) {
  Start(R"(event_picture "bg\\ev_small"
move_event 200 150 1
message "あいうえおかきくけこさしすせそ"
message "たちつてと"
end
)");
  for (int page = 0; page < 3; ++page) {
    for (int i = 0; i < 60; ++i) {
      run_->Frame();
      const std::string difference = game_test::DifferenceFromWholeRedraw(game());
      ASSERT_TRUE(difference.empty()) << "page " << page << " frame " << i << ": " << difference;
    }
    if (page < 2) {
      ASSERT_NE(game().messageText, nullptr);
      EXPECT_GT(game().messageText->cellCount, 0u) << "page " << page;
    }
    run_->Press(kButtonC);
  }
}

}  // namespace
