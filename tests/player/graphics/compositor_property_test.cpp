// The property the compositor lives by: after any sequence of sprite operations, the picture
// built from dirty rectangles alone (and presented rectangle by rectangle) equals the picture
// rendered whole from scratch. Two stages receive the same operations; one renders and presents
// only its dirty rectangles, the other redraws everything every frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compositor_test_support.h"
#include "player/graphics/rule_transition.h"
#include "player/graphics/tile_transition.h"

namespace {

using sprite_testing::Stage;
using sprite_testing::UseScreen;

constexpr int kSeeds = 6;
constexpr int kFrames = 160;
// Slot 0 is left out because RuleOperation puts the carrier there. With just twelve slots the
// operations soon meet on the same sprites, so replacements and removals come up often.
constexpr int kSlots[] = {1, 2, 3, 5, 8, 13, 21, 34, 100, 255, 400, 511};
// Priority 10 stands three times so that ties are common and the slot number has to settle the
// order. Priority 0 is the carrier's own, so ordinary sprites share its layer too.
constexpr int kPriorities[] = {0, 5, 10, 10, 10, 64, 127};
constexpr int kScales[] = {500, 750, 1000, 1000, 1000, 1333, 2000};

// Every transition type there is.
std::vector<int> TransitionTypes() {
  std::vector<int> types;
  for (int type = 1; type <= 191; ++type) {
    if (TileFamilyOf(static_cast<std::uint32_t>(type)) != TileFamily::kNone) types.push_back(type);
  }
  return types;
}

// Images in device pixels (the background fills a 640x480 screen and overhangs a 320x240 one).
struct ImageSpec {
  int slot;
  std::uint32_t w, h;
  bool alpha;
};
constexpr ImageSpec kImages[] = {
    {1, 640, 480, false}, {2, 200, 300, true}, {3, 120, 90, false}, {4, 64, 64, true}};

void MakeImages(Stage& stage) {
  for (const ImageSpec& spec : kImages) {
    const int s = spec.slot;
    stage.MakeImage(
        s, spec.w, spec.h, spec.alpha,
        [s](std::uint32_t x, std::uint32_t y) { return (x * 37 + y * 91 + s * 1234) ^ (x << 7); },
        [](std::uint32_t x, std::uint32_t y) {
          // Transparent, opaque and everything between.
          const std::uint32_t v = (x * 5 + y * 3) % 300;
          // Along row 0, x = 3 gives 15 and so alpha 0, x = 10 gives 50 and keeps it, and x = 52
          // gives 260 and becomes 255; at x = 60 the ramp starts over.
          return v >= 255 ? 255u : (v < 20 ? 0u : v);
        });
  }
}

// The same operations applied to both stages, drawn from one generator per run.
class Scenario {
 public:
  // Keeps references, so both stages must outlive the scenario. Choices that depend on sprite
  // state are read from the dirty stage alone, which works because the two are kept in step.
  Scenario(std::uint32_t seed, Stage& dirty, Stage& whole)
      : random_(seed), dirty_(dirty), whole_(whole), types_(TransitionTypes()) {}

  // Gives 0 to n - 1 and needs n above zero. Each call takes one number from the generator, so
  // adding, dropping or reordering calls changes what a seed plays out.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  int Range(int lo, int hi) { return lo + Pick(hi - lo + 1); }
  template <typename T, std::size_t N>
  T From(const T (&values)[N]) {
    return values[Pick(static_cast<int>(N))];
  }

  // The operation runs twice, so random values have to be drawn before it and captured; a Pick
  // inside would hand the two stages different numbers.
  void ForBoth(const std::function<void(Stage&)>& op) {
    op(dirty_);
    op(whole_);
  }

  // An empty slot gets a new sprite whatever number was drawn, and operation 0 replaces a sprite
  // that exists. Numbers 1 to 15 change or remove the one in place; some operations hold two or
  // three numbers to come up more often.
  void RandomOperation() {
    const int slot = From(kSlots);
    CSprite* existing = dirty_.system.sprites[slot];
    const int what = Pick(16);
    std::ostringstream note;
    note << "op " << what << " slot " << slot;
    if (existing == nullptr || what == 0) {
      if (Pick(4) == 0) {
        const int x = Range(-100, 800), y = Range(-100, 600), w = Range(0, 300), h = Range(1, 300);
        const std::uint32_t colour = random_() & 0xFFFFFF;
        const int priority = From(kPriorities);
        const int alpha = Pick(3) == 0 ? Range(0, 256) : 256;
        const int blend = Pick(4) == 0 ? kBlendAdd : kBlendNormal;
        ForBoth([&](Stage& s) {
          CSprite* sprite = s.MakeFill(slot, x, y, w, h, colour, priority);
          sprite->SetAlpha(static_cast<std::uint32_t>(alpha));
          sprite->record.blend = static_cast<std::int16_t>(blend);
        });
        note << " fill";
      } else {
        const ImageSpec& image = kImages[Pick(4)];
        // A source inside the image, in virtual units.
        const int vw = static_cast<int>(image.w * 800 / GetScreenWidth());
        // Integer division rounds down, which keeps the source inside the image: image 3's 120x90
        // pixels are 150x112 units on a 640x480 screen and 300x225 on a 320x240 one.
        const int vh = static_cast<int>(image.h * 600 / GetScreenHeight());
        const int sw = Range(5, vw), sh = Range(5, vh);
        const int sx = Range(0, vw - sw), sy = Range(0, vh - sh);
        const int x = Range(-200, 900), y = Range(-150, 700);
        const int priority = From(kPriorities);
        const int ax = Range(0, sw), ay = Range(0, sh);
        ForBoth([&](Stage& s) {
          CSprite* sprite = s.MakeSprite(slot, image.slot, sx, sy, sw, sh, x, y, priority);
          sprite->SetAnchor(ax, ay);
        });
        note << " image " << image.slot;
      }
      log_.push_back(note.str());
      return;
    }
    switch (what) {
      case 1:
      case 2: {
        const int x = Range(-200, 900), y = Range(-150, 700);
        ForBoth([&](Stage& s) { s.system.sprites[slot]->SetPosition(x, y); });
        break;
      }
      case 3: {
        const int sx = From(kScales), sy = Pick(2) ? sx : From(kScales);
        ForBoth([&](Stage& s) { s.system.sprites[slot]->SetScale(sx, sy); });
        break;
      }
      case 4: {
        const std::uint32_t a = static_cast<std::uint32_t>(Pick(3) == 0 ? 256 : Range(0, 300));
        ForBoth([&](Stage& s) { s.system.sprites[slot]->SetAlpha(a); });
        break;
      }
      case 5: {
        const int p = From(kPriorities);
        ForBoth([&](Stage& s) { s.system.sprites[slot]->SetPriority(p); });
        break;
      }
      case 6: {
        const std::uint32_t v = existing->visible ? 0 : 1;
        ForBoth([&](Stage& s) { s.system.sprites[slot]->SetVisible(v); });
        break;
      }
      case 7: {
        // A looping or ending chain of three cels of image 4 (64x64 px = 80x80 units).
        const int last = Pick(3) == 0 ? -1 : 0;
        const int d0 = Range(0, 120), d1 = Range(16, 120), d2 = Range(16, 120);
        const int o = Range(-20, 20);
        ForBoth([&](Stage& s) {
          CSprite* sprite = s.system.sprites[slot];
          sprite->SetCel(0, 1, d0, 4, 0, 0, 40, 40, 0, 0, 3);
          sprite->SetCel(1, 2, d1, 4, 40, 0, 40, 80, o, -o, -1);
          sprite->SetCel(2, last, d2, 3, 10, 10, 100, 50, -o, o, -1);
          // An ending chain has cel 2 set again to lead on to cel 3, which closes it with -1. With
          // last at 0, cel 2 leads back to cel 0 and the chain loops.
          if (last == -1) sprite->SetCel(2, 3, d2, 3, 10, 10, 100, 50, -o, o, -1);
          if (last == -1) sprite->SetCel(3, -1, d2, 4, 0, 0, 80, 80, 0, 0, -1);
          sprite->StartAnimation(3);
        });
        break;
      }
      case 8:
        ForBoth([&](Stage& s) { s.system.sprites[slot]->StopAnimation(); });
        break;
      case 9:
      case 10:
        ForBoth([&](Stage& s) { s.RemoveSprite(slot); });
        break;
      case 11:
      case 12:
      case 13: {
        const int type = types_[static_cast<std::size_t>(Pick(static_cast<int>(types_.size())))];
        const int duration = Pick(8) == 0 ? 0 : Range(16, 700);
        const int p1 = Range(1, 60), p2 = Range(1, 40), p3 = Range(1, 40);
        ForBoth(
            [&](Stage& s) { s.system.sprites[slot]->StartTransition(type, duration, p1, p2, p3); });
        note << " transition " << type << " " << duration;
        break;
      }
      case 14:
        ForBoth([&](Stage& s) { s.system.sprites[slot]->EndTransition(); });
        break;
      default: {
        const std::int16_t blend = Pick(2) ? kBlendAdd : kBlendNormal;
        ForBoth([&](Stage& s) {
          s.system.sprites[slot]->record.blend = blend;
          // The blend is a bare field write, so the alpha is set to its present value to bring the
          // change to the dirty stage through a setter.
          s.system.sprites[slot]->SetAlpha(s.system.sprites[slot]->record.alpha);
        });
        break;
      }
    }
    log_.push_back(note.str());
  }

  // The game's rule transitions: a capture of the old screen carried by sprite 0, the whole
  // screen kept dirty while it runs, the carrier removed when the compositor has deleted it.
  void RuleOperation(const std::vector<std::uint8_t>& rulePicture) {
    if (ruleRunning_) {
      // Only the dirty stage is asked. Both run on the same clock and so finish in the same frame,
      // which lets one check clean up the two together.
      if (dirty_.system.ruleTransition == nullptr) {
        ForBoth([](Stage& s) {
          // The sprite goes before the image it draws from. The table holds a raw pointer that the
          // next start deletes again, hence the null.
          s.RemoveSprite(0);
          delete s.system.images[0];
          s.system.images[0] = nullptr;
        });
        ruleRunning_ = false;
        log_.push_back("rule carrier removed");
      } else {
        dirty_.MarkAll();
      }
      return;
    }
    if (Pick(40) != 0) return;
    const int kind = Pick(3);
    const std::uint32_t duration = static_cast<std::uint32_t>(Range(100, 900));
    const std::uint32_t mode = static_cast<std::uint32_t>(Pick(4));
    // One seed serves both loads: srand is called again before each, so whatever rand() numbers
    // the load uses are the same in the two stages.
    const unsigned seed = random_();
    ForBoth([&](Stage& s) {
      auto* capture = new CImage();
      // Each stage captures its own back buffer as the last frame left it, before this frame's
      // operations are drawn. The captures match because the frames before were compared.
      capture->CreateFromBackBuffer(*s.system.backBuffer);
      delete s.system.images[0];
      s.system.images[0] = capture;
      CSprite* carrier = s.MakeSprite(0, 0, 0, 0, 800, 600, 0, 0, 0);
      carrier->record.special = kSpecialRuleCarrier;
      auto* rule = new CRuleTransition(s.Width(), s.Height());
      if (kind == 0) {
        srand(seed);
        rule->LoadRuleFromRbp(mode, rulePicture.data(),
                              static_cast<std::uint32_t>(rulePicture.size()), duration);
      } else {
        rule->MakeGradient(static_cast<std::uint32_t>(kind), duration, mode % 2);
      }
      rule->Start();
      s.system.ruleTransition = rule;
      s.MarkAll();
    });
    ruleRunning_ = true;
    log_.push_back("rule " + std::to_string(kind) + " mode " + std::to_string(mode));
  }

  std::string Log() const {
    std::string text;
    const std::size_t from = log_.size() > 25 ? log_.size() - 25 : 0;
    for (std::size_t i = from; i < log_.size(); ++i) text += log_[i] + "\n";
    return text;
  }
  void Note(const std::string& line) { log_.push_back(line); }

 private:
  std::mt19937 random_;
  Stage& dirty_;
  Stage& whole_;
  std::vector<int> types_;
  std::vector<std::string> log_;
  // Stays true while the carrier is in place, that is until the call after the compositor dropped
  // the transition, so no second rule starts over the first.
  bool ruleRunning_ = false;
};

// Turns a row-major index into coordinates: index 1290 at width 640 is column 10 of row 2. Meant
// for pictures known to differ, since two equal ones would also fall through to the sizes message.
std::string FirstDifference(const std::vector<std::uint16_t>& a,
                            const std::vector<std::uint16_t>& b, std::uint32_t width) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) {
      std::ostringstream out;
      out << "first difference at (" << i % width << ", " << i / width << "): " << std::hex << a[i]
          << " vs " << b[i];
      return out.str();
    }
  }
  return "sizes differ";
}

struct Screen {
  HostPanelKind panel;
  std::uint32_t width, height;
  std::uint32_t tile;  // the rule picture's tile size
  const char* name;    // the test's name suffix
};

class DirtyRenderingProperty : public ::testing::TestWithParam<Screen> {};

TEST_P(DirtyRenderingProperty, DirtyFramesEqualWholeFrames) {
  const Screen screen = GetParam();
  UseScreen(static_cast<int>(screen.width), static_cast<int>(screen.height));
  const std::vector<std::uint8_t> rulePicture = sprite_testing::MakeRulePicture(
      32, screen.width, screen.tile,
      sprite_testing::StripPlane(screen.width, screen.tile, screen.tile));
  // Stages, images and device start anew for each seed. Seeds 2, 4 and 6 also name a cover slot,
  // which by index comes out as slot 3, 8 and 21.
  for (int seed = 1; seed <= kSeeds; ++seed) {
    HostTestResetDevice(screen.panel);
    SetClockFrozen(0);
    auto dirty = std::make_unique<Stage>();
    auto whole = std::make_unique<Stage>();
    MakeImages(*dirty);
    MakeImages(*whole);
    dirty->MarkAll();
    // Every other run leaves out the clearing under one sprite where it is drawn opaque, as
    // under the event picture; whatever becomes of that sprite, the picture stays the same.
    if (seed % 2 == 0) dirty->system.clearCoverSlot = kSlots[seed % std::size(kSlots)];
    Scenario scenario(static_cast<std::uint32_t>(seed) * 7919u, *dirty, *whole);
    // A second generator drives the clock and the rand() seeds, so the timing of a run does not
    // depend on how many numbers the operations used up.
    std::mt19937 timing(static_cast<std::uint32_t>(seed));
    for (int frame = 0; frame < kFrames; ++frame) {
      const int operations = scenario.Pick(4);
      for (int i = 0; i < operations; ++i) scenario.RandomOperation();
      scenario.RuleOperation(rulePicture);
      // Both stages see the same clock and the same runtime random numbers.
      const unsigned frameSeed = timing();
      srand(frameSeed);
      // Only this stage presents, so Stage::Screen() below shows what its rectangles carried over.
      dirty->Frame(true, false);
      srand(frameSeed);
      whole->Frame(false, true);
      const std::vector<std::uint16_t> expected = whole->Pixels();
      const std::vector<std::uint16_t> rendered = dirty->Pixels();
      ASSERT_TRUE(rendered == expected)
          << "seed " << seed << " frame " << frame << ": back buffer, "
          << FirstDifference(rendered, expected, screen.width) << "\n"
          << scenario.Log();
      // A correct back buffer says nothing about the screen; this catches a rectangle that was
      // drawn but not presented, or presented in the wrong place.
      const std::vector<std::uint16_t> shown = Stage::Screen();
      ASSERT_TRUE(shown == expected) << "seed " << seed << " frame " << frame << ": screen, "
                                     << FirstDifference(shown, expected, screen.width) << "\n"
                                     << scenario.Log();
      // Time moves after both stages have drawn. The longer step, about one frame in five, makes
      // running animations and transitions skip ahead.
      HostTestAdvanceClock(timing() % 5 == 0 ? 53 : 16);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, DirtyRenderingProperty,
                         ::testing::Values(
                             Screen{HostPanelKind::kPortrait480x640, 640, 480, 25, "Portrait640"},
                             Screen{HostPanelKind::kLandscape640x480, 640, 480, 25, "Landscape640"},
                             Screen{HostPanelKind::kPortrait240x320, 320, 240, 12, "Portrait320"}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           // The suffix becomes part of the test's name, so it has to be unique
                           // and made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
